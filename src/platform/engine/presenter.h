// Where a frame's pixels go: a window, or nowhere (headless). Both can write the
// frame to a PNG file for --screenshot and the script's screenshot command.
#pragma once

#include <string>

#include "platform/engine/draw_list.h"
#include "platform/engine/input_events.h"

namespace engine {

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Appends the input that arrived since the last call.
  virtual void pollInput(InputEvents& out) = 0;
  // Shows the frame (a window waits for vsync or the 60 fps cap here).
  virtual void present(const DrawList& frame) = 0;
  // Renders the frame into a PNG file; on failure returns false with a message.
  virtual bool screenshot(const DrawList& frame, const std::string& path, std::string& error) = 0;
};

}  // namespace engine
