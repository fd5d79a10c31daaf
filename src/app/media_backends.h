// Where a run's window, sound and offscreen pictures come from. The game's executable
// links the SDL backends; tests and tools that never open a window link none, and a
// headless run starts none of them unless it takes a screenshot.
#pragma once

#include <memory>
#include <string>

#include "platform/core/audio.h"
#include "platform/core/presenter.h"

struct GameWindow {
  std::unique_ptr<engine::Presenter> presenter;
  std::unique_ptr<engine::FrameClock> clock;
  // A web page cannot close itself: there, quitting goes back to the first scene.
  bool canQuit = true;
};

class MediaBackends {
 public:
  virtual ~MediaBackends() = default;
  // Each returns null with a message when the device cannot be opened.
  virtual GameWindow openWindow(const engine::RenderConfig& config, std::string& error) = 0;
  virtual std::unique_ptr<engine::AudioOutput> openAudio(std::string& error) = 0;
  virtual std::unique_ptr<engine::Presenter> openOffscreen(const engine::RenderConfig& config, std::string& error) = 0;
};
