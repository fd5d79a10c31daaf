// Renders frames into a memory surface, with no window and no video driver: the
// headless backend's screenshots at the logical screen size, and the window's at the
// window's own size, laid out as the window shows the screen.
#pragma once

#include <memory>
#include <string>

#include "platform/core/presenter.h"
#include "platform/sdl/sdl_handles.h"

namespace engine::sdl {

class DrawListRenderer;

class OffscreenPresenter final : public Presenter {
 public:
  // Null with a message when the surface, the renderer or the font cannot be made.
  static std::unique_ptr<OffscreenPresenter> create(const RenderConfig& config, std::string& error,
                                                    int width = kScreenWidth, int height = kScreenHeight);
  ~OffscreenPresenter() override;

  // There is no window to read input from.
  void pollInput(const InputEvents&, InputEvents&) override {}
  // Headless frames are only drawn when a screenshot asks for one.
  bool present(const DrawFrame&) override { return false; }
  bool screenshot(const DrawFrame& draw, const std::string& path, std::string& error) override;
  int width() const { return surface_->w; }
  int height() const { return surface_->h; }

 private:
  OffscreenPresenter() = default;

  SurfacePtr surface_;
  RendererPtr renderer_;
  std::unique_ptr<DrawListRenderer> drawer_;
  DrawList frame_;
};

}  // namespace engine::sdl
