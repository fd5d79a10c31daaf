// A test's own window in place of the desktop's media: no sound device and no offscreen
// renderer, so a windowed run's frames go only where the test looks at them.
#pragma once

#include <memory>
#include <string>

#include "app/media_backends.h"

namespace testing_support {

class WindowOnlyMedia : public MediaBackends {
 public:
  std::unique_ptr<engine::AudioOutput> openAudio(std::string& error) override {
    error = "none";
    return nullptr;
  }
  std::unique_ptr<engine::Presenter> openOffscreen(const engine::RenderConfig&, std::string& error) override {
    error = "none";
    return nullptr;
  }
};

// A display that refreshes sixty times a second, exactly.
class SixtiethClock final : public engine::FrameClock {
 public:
  double nextFrame() override { return 1.0 / 60.0; }
};

}  // namespace testing_support
