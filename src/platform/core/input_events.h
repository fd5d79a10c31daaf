// Input as the backends deliver it to the frame loop: already in logical screen
// pixels (0..720 x 0..1280, origin top left), already mapped from touch, mouse,
// keyboard and game controllers to one primary pointer and plain key presses.
#pragma once

#include <string>
#include <vector>

#include "platform/core/math.h"

namespace engine {

struct InputEvent {
  enum class Kind {
    PointerDown,  // primary pointer pressed at `position`
    PointerMove,  // held primary pointer moved to `position`
    PointerUp,    // primary pointer released
    KeyDown,      // a key or controller button went down; `key` is its SDL name
    QuitRequested,
    FocusLost,  // window lost focus or the app went to the background
    FocusGained,
  };
  Kind kind = Kind::KeyDown;
  Vec2 position;
  std::string key;
  // A pointer held on one half of the screen by a key, a d-pad or a stick rather than a
  // finger: it steers, and presses no button where it lands (keys move a button focus).
  bool steer = false;
};

using InputEvents = std::vector<InputEvent>;

}  // namespace engine
