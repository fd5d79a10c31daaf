// Where a run's window, sound and offscreen pictures come from. The game's executable
// loads the SDL backends as a module when a run first needs one (loaded_media.h), so a
// headless run without screenshots maps no media library; the tests link them in.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/core/audio.h"
#include "platform/core/presenter.h"

struct GameWindow {
  std::unique_ptr<engine::Presenter> presenter;
  std::unique_ptr<engine::FrameClock> clock;
  // A web page cannot close itself: there, quitting goes back to the first scene.
  bool canQuit = true;
  // Hands a text to the device to share: the clipboard on a desktop. False with the
  // reason when it cannot.
  std::function<bool(const std::string& text, std::string& error)> share;
  // Switches the screen to full screen and back; empty where the platform cannot.
  std::function<void()> toggleFullscreen;
};

class MediaBackends {
 public:
  virtual ~MediaBackends() = default;
  // Each returns null with a message when the device cannot be opened.
  virtual GameWindow openWindow(const engine::RenderConfig& config, std::string& error) = 0;
  virtual std::unique_ptr<engine::AudioOutput> openAudio(std::string& error) = 0;
  virtual std::unique_ptr<engine::Presenter> openOffscreen(const engine::RenderConfig& config, std::string& error) = 0;
};
