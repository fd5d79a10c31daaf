#include "platform/sdl/offscreen_presenter.h"

#include <SDL_image.h>

#include "platform/sdl/draw_list_renderer.h"

namespace engine::sdl {

std::unique_ptr<OffscreenPresenter> OffscreenPresenter::create(const RenderConfig& config, std::string& error,
                                                               int width, int height) {
  std::unique_ptr<OffscreenPresenter> result(new OffscreenPresenter());
  // A screen has no alpha: an opaque format keeps screenshots opaque whatever is drawn.
  result->surface_.reset(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGB888));
  if (!result->surface_) {
    error = std::string("cannot create the offscreen surface: ") + SDL_GetError();
    return nullptr;
  }
  result->renderer_.reset(SDL_CreateSoftwareRenderer(result->surface_.get()));
  if (!result->renderer_) {
    error = std::string("cannot create the offscreen renderer: ") + SDL_GetError();
    return nullptr;
  }
  if (width != kScreenWidth || height != kScreenHeight) {
    // The window's layout: the whole screen, letterboxed.
    SDL_RenderSetLogicalSize(result->renderer_.get(), kScreenWidth, kScreenHeight);
    SDL_RenderSetIntegerScale(result->renderer_.get(), SDL_FALSE);
  }
  result->drawer_ = DrawListRenderer::create(result->renderer_.get(), config, error);
  if (!result->drawer_) return nullptr;
  return result;
}

// Out of line, where DrawListRenderer is complete.
OffscreenPresenter::~OffscreenPresenter() = default;

bool OffscreenPresenter::screenshot(const DrawFrame& draw, const std::string& path, std::string& error) {
  frame_.clear();
  draw(frame_);
  drawer_->draw(frame_);
  // The software renderer draws straight into the surface once its queue is flushed.
  SDL_RenderFlush(renderer_.get());
  if (IMG_SavePNG(surface_.get(), path.c_str()) != 0) {
    error = "cannot write screenshot '" + path + "': " + IMG_GetError();
    return false;
  }
  return true;
}

}  // namespace engine::sdl
