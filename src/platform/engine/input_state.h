// The input snapshot of one frame, the same in every physics step and frame
// routine of that frame.
#pragma once

#include "platform/core/math.h"

namespace engine {

struct InputState {
  bool anyDown = false;         // a key, button or touch went down this frame
  bool pointerHeld = false;     // the primary pointer is held at the end of the frame's input
  Vec2 pointer;                 // its position in logical screen pixels
  bool pointerSteered = false;  // it is held by a key, a d-pad or a stick, not a finger
};

}  // namespace engine
