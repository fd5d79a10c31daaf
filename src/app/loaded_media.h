// The desktop's MediaBackends behind a module loaded at the first call that needs it
// (a window, sound, a screenshot), so a headless run never maps the media libraries.
// Its renderers keep their sized sprites in the user's cache folder.
#pragma once

#include <string>

#include "app/media_backends.h"

class LoadedMediaBackends final : public MediaBackends {
 public:
  // `modulePath`: the module file, found beside the program (findMediaModule);
  // `spriteCache`: the folder for sized sprites, empty for none.
  LoadedMediaBackends(std::string modulePath, std::string spriteCache)
      : modulePath_(std::move(modulePath)), spriteCache_(std::move(spriteCache)) {}

  GameWindow openWindow(const engine::RenderConfig& config, std::string& error) override;
  std::unique_ptr<engine::AudioOutput> openAudio(std::string& error) override;
  std::unique_ptr<engine::Presenter> openOffscreen(const engine::RenderConfig& config, std::string& error) override;

 private:
  // The module's backends, loading it the first time; null with a message.
  MediaBackends* media(std::string& error);
  engine::RenderConfig withCache(const engine::RenderConfig& config) const;

  std::string modulePath_;
  std::string spriteCache_;
  MediaBackends* loaded_ = nullptr;
  std::string loadError_;  // kept, so a module that failed to load is tried once
};
