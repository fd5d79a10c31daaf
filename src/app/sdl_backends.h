// The desktop's media: an SDL window with its wall clock, sound mixed on SDL's audio device and the
// offscreen software renderer.
#pragma once

#include "app/media_backends.h"

class SdlBackends final : public MediaBackends {
 public:
  GameWindow openWindow(const engine::RenderConfig& config, std::string& error) override;
  std::unique_ptr<engine::AudioOutput> openAudio(std::string& error) override;
  std::unique_ptr<engine::Presenter> openOffscreen(const engine::RenderConfig& config, std::string& error) override;
};
