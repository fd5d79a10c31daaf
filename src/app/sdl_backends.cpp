#include "app/sdl_backends.h"

#include "platform/sdl/sdl_backend.h"
#include "platform/sdl/wall_frame_clock.h"

GameWindow SdlBackends::openWindow(const engine::RenderConfig& config, std::string& error) {
  auto presenter = engine::sdl::WindowPresenter::create(config, error);
  if (!presenter) return {};
  // The presenter lives as long as the run that holds the switch.
  auto toggleFullscreen = [window = presenter.get()] { window->toggleFullscreen(); };
  return {std::move(presenter), std::make_unique<engine::sdl::WallFrameClock>(), true,
          engine::sdl::WindowPresenter::copyToClipboard, std::move(toggleFullscreen)};
}

std::unique_ptr<engine::AudioOutput> SdlBackends::openAudio(std::string& error) {
  return engine::sdl::MixerAudio::create(error);
}

std::unique_ptr<engine::Presenter> SdlBackends::openOffscreen(const engine::RenderConfig& config, std::string& error) {
  return engine::sdl::OffscreenPresenter::create(config, error);
}
