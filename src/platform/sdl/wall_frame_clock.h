// The frame clock of a window or a page: each frame lasts the wall time since the
// last one, at most a tenth of a second, so a stall (a dragged window, a hidden tab)
// never hands the game one giant step.
#pragma once

#include <algorithm>
#include <chrono>

#include "platform/core/presenter.h"

namespace engine::sdl {

class WallFrameClock final : public FrameClock {
 public:
  double nextFrame() override {
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    return std::min(kLongestFrame, seconds);
  }

 private:
  static constexpr double kLongestFrame = 0.1;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

}  // namespace engine::sdl
