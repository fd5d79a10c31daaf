// The game window: a resizable "Brickfall" window showing the portrait logical
// screen letterboxed at any size and pixel density, with the player's input.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#ifdef __linux__
#include <thread>
#endif

#include "platform/core/log.h"
#include "platform/core/presenter.h"
#include "platform/sdl/input_mapper.h"
#include "platform/sdl/sdl_handles.h"

namespace engine::sdl {

class DrawListRenderer;
class OffscreenPresenter;

class WindowPresenter final : public Presenter {
 public:
  // Null with a message when there is no display or no renderer at all.
  static std::unique_ptr<WindowPresenter> create(const RenderConfig& config, std::string& error);
  ~WindowPresenter() override;
  // Puts `text` on the system's clipboard; false with SDL's reason when it cannot.
  static bool copyToClipboard(const std::string& text, std::string& error);

  // Scripted input goes through the real event path: pointer events become SDL touch
  // events and keys SDL key events. F11 also switches desktop full screen on and off.
  void pollInput(const InputEvents& scripted, InputEvents& out) override;
  // Shows the frame (only what changed, from the software renderer) and keeps to the
  // display's refresh rate, waiting where the present itself did not.
  bool present(const DrawFrame& draw) override;
  // The SDL window, for tests that reshape it as a player would.
  SDL_Window* window() const { return window_.get(); }
  // Writes the frame last presented at the window's own size, as the window shows it.
  bool screenshot(const DrawFrame& draw, const std::string& path, std::string& error) override;
  // The desktop's browser through SDL_OpenURL (xdg-open); a new tab on a page.
  bool openLink(const std::string& link) override;
  // Desktop full screen on or off (F11 or the game's own button).
  void toggleFullscreen();

 private:
  // Quits the SDL subsystems this window started, after everything made with them.
  struct Subsystems {
    std::uint32_t started = 0;
    ~Subsystems();
  };

  explicit WindowPresenter(RenderConfig config);
  void inject(const InputEvent& event);
  void keepToDisplayRate();
  void startControllers();
  void openController(int deviceIndex);
  // Maps the software renderer's surface in ahead of the first frame.
  void prefaultSurface();

  Subsystems subsystems_;
  RenderConfig config_;
  Log consoleLog_;  // where the config names no log
  Log& log() { return config_.log ? *config_.log : consoleLog_; }
  WindowPtr window_;
  RendererPtr renderer_;
  std::unique_ptr<DrawListRenderer> drawer_;
  DrawList frame_;  // the frame last presented
  bool presented_ = false;
  // Screenshots are drawn apart from the window, so made on the first one asked for.
  std::unique_ptr<OffscreenPresenter> screenshots_;
  std::map<SDL_JoystickID, ControllerPtr> controllers_;
  InputMapper input_;
  bool software_ = false;
  bool presentWhole_ = true;
  bool controllersLookedFor_ = false;
  std::uint64_t displayPeriod_ = 0;  // in performance-counter ticks
  std::uint64_t lastFrameEnd_ = 0;
#ifdef __linux__
  // Last, so it is joined before the window whose surface it maps in goes.
  std::jthread prefault_;
#endif
};

}  // namespace engine::sdl
