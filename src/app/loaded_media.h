// The desktop's MediaBackends behind a module loaded at the first call that needs it
// (a window, sound, a screenshot), so a headless run never maps the media libraries.
#pragma once

#include <string>

#include "app/media_backends.h"

class LoadedMediaBackends final : public MediaBackends {
 public:
  // `modulePath`: the module file, found beside the program (findMediaModule).
  explicit LoadedMediaBackends(std::string modulePath) : modulePath_(std::move(modulePath)) {}

  GameWindow openWindow(const engine::RenderConfig& config, std::string& error) override;
  std::unique_ptr<engine::AudioOutput> openAudio(std::string& error) override;
  std::unique_ptr<engine::Presenter> openOffscreen(const engine::RenderConfig& config, std::string& error) override;

 private:
  // The module's backends, loading it the first time; null with a message.
  MediaBackends* media(std::string& error);

  std::string modulePath_;
  MediaBackends* loaded_ = nullptr;
  std::string loadError_;  // kept, so a module that failed to load is tried once
};
