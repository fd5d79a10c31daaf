#include "platform/sdl/window_presenter.h"

#include "platform/sdl/draw_list_renderer.h"
#include "platform/sdl/offscreen_presenter.h"

namespace engine::sdl {

namespace {

// The window fills most of the desktop's height and keeps the screen's shape.
constexpr float kDesktopHeightShare = 0.85f;
constexpr int kFallbackWindowHeight = 960;
constexpr std::uint64_t kFramesPerSecondCap = 60;

}  // namespace

WindowPresenter::Subsystems::~Subsystems() {
  if (started) SDL_QuitSubSystem(started);
}

std::unique_ptr<WindowPresenter> WindowPresenter::create(const RenderConfig& config, std::string& error) {
  // Touch and mouse each count once: no mouse copies of touches, no touch copies of
  // mouse clicks.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  // When the software renderer draws the frame, put it on screen with plain window
  // blits: presenting it through an OpenGL texture would load a whole GL stack (over
  // 60 MB under Xvfb) and cost more per frame than it saves.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");

  std::unique_ptr<WindowPresenter> result(new WindowPresenter(config));
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    error = std::string("cannot start SDL video: ") + SDL_GetError();
    return nullptr;
  }
  result->subsystems_.started = SDL_INIT_VIDEO | SDL_INIT_EVENTS;
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0)
    result->subsystems_.started |= SDL_INIT_GAMECONTROLLER;
  else
    result->log_.warning(std::string("game controllers unavailable: ") + SDL_GetError());

  int height = kFallbackWindowHeight;
  if (SDL_Rect desktop; SDL_GetDisplayBounds(0, &desktop) == 0)
    height = static_cast<int>(static_cast<float>(desktop.h) * kDesktopHeightShare);
  const int width = height * kScreenWidth / kScreenHeight;
  result->window_.reset(SDL_CreateWindow("Brickfall", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                         SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
  if (!result->window_) {
    error = std::string("cannot open the window: ") + SDL_GetError();
    return nullptr;
  }

  SDL_Window* window = result->window_.get();
  result->renderer_.reset(SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC));
  if (!result->renderer_) {
    // No GPU (a virtual display, a remote session): the software renderer still runs.
    result->log_.info(std::string("no accelerated renderer, drawing in software: ") + SDL_GetError());
    result->renderer_.reset(SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE));
  }
  if (!result->renderer_) {
    error = std::string("cannot create a renderer: ") + SDL_GetError();
    return nullptr;
  }
  SDL_Renderer* renderer = result->renderer_.get();
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer, &info);
#ifdef __EMSCRIPTEN__
  // The browser calls each frame on its display's refresh; waiting here would block the page.
  result->vsync_ = true;
#else
  result->vsync_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
#endif
  SDL_RenderSetLogicalSize(renderer, kScreenWidth, kScreenHeight);
  SDL_RenderSetIntegerScale(renderer, SDL_FALSE);

  result->drawer_ = DrawListRenderer::create(renderer, config, error);
  if (!result->drawer_) return nullptr;
  return result;
}

// Out of line, where DrawListRenderer and OffscreenPresenter are complete.
WindowPresenter::WindowPresenter(RenderConfig config) : config_(std::move(config)) {}
WindowPresenter::~WindowPresenter() = default;

void WindowPresenter::pollInput(const InputEvents& scripted, InputEvents& out) {
  for (const InputEvent& e : scripted) inject(e);
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_CONTROLLERDEVICEADDED) openController(event.cdevice.which);
    if (event.type == SDL_KEYDOWN && !event.key.repeat && event.key.keysym.sym == SDLK_F11) toggleFullscreen();
    input_.translate(event, out);
    if (event.type == SDL_CONTROLLERDEVICEREMOVED) controllers_.erase(event.cdevice.which);
  }
}

void WindowPresenter::inject(const InputEvent& event) {
  // One scripted finger, well away from the ids real touch screens hand out.
  constexpr SDL_FingerID kScriptFinger = 0x5C81;
  int width = 0, height = 0;
  SDL_GetWindowSize(window_.get(), &width, &height);
  const Vec2 at = logicalToWindow(event.position, width, height);
  SDL_Event e{};
  switch (event.kind) {
    case InputEvent::Kind::PointerDown:
    case InputEvent::Kind::PointerMove:
    case InputEvent::Kind::PointerUp:
      e.type = event.kind == InputEvent::Kind::PointerDown   ? SDL_FINGERDOWN
               : event.kind == InputEvent::Kind::PointerMove ? SDL_FINGERMOTION
                                                             : SDL_FINGERUP;
      e.tfinger.timestamp = SDL_GetTicks();
      e.tfinger.touchId = 1;
      e.tfinger.fingerId = kScriptFinger;
      e.tfinger.x = at.x;
      e.tfinger.y = at.y;
      e.tfinger.pressure = 1.0f;
      e.tfinger.windowID = SDL_GetWindowID(window_.get());
      break;
    case InputEvent::Kind::KeyDown:
      e.type = SDL_KEYDOWN;
      e.key.windowID = SDL_GetWindowID(window_.get());
      e.key.state = SDL_PRESSED;
      e.key.keysym.sym = SDL_GetKeyFromName(event.key.c_str());
      e.key.keysym.scancode = SDL_GetScancodeFromKey(e.key.keysym.sym);
      break;
    default: return;
  }
  SDL_PushEvent(&e);
  if (event.kind == InputEvent::Kind::KeyDown) {
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    SDL_PushEvent(&e);
  }
}

void WindowPresenter::openController(int deviceIndex) {
  ControllerPtr controller(SDL_GameControllerOpen(deviceIndex));
  if (!controller) {
    log_.warning(std::string("cannot open game controller: ") + SDL_GetError());
    return;
  }
  const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller.get()));
  controllers_[id] = std::move(controller);
}

void WindowPresenter::toggleFullscreen() {
  const bool fullscreen = (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN) != 0;
  if (SDL_SetWindowFullscreen(window_.get(), fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
    log_.warning(std::string("cannot switch full screen: ") + SDL_GetError());
}

bool WindowPresenter::present(const DrawFrame& draw) {
  frame_.clear();
  draw(frame_);
  drawer_->draw(frame_);
  presented_ = true;
  SDL_RenderPresent(renderer_.get());
  if (!vsync_) waitForNextFrame();
  return true;
}

void WindowPresenter::waitForNextFrame() {
  const std::uint64_t frequency = SDL_GetPerformanceFrequency();
  const std::uint64_t period = frequency / kFramesPerSecondCap;
  const std::uint64_t now = SDL_GetPerformanceCounter();
  if (now < nextFrameCounter_) {
    SDL_Delay(static_cast<Uint32>((nextFrameCounter_ - now) * 1000 / frequency));
  } else if (now - nextFrameCounter_ > period) {
    // Far behind (a slow frame, a dragged window): start again from now rather than
    // rushing frames out to catch up.
    nextFrameCounter_ = now;
  }
  nextFrameCounter_ += period;
}

bool WindowPresenter::screenshot(const DrawFrame& draw, const std::string& path, std::string& error) {
  if (!screenshots_) {
    screenshots_ = OffscreenPresenter::create(config_, error);
    if (!screenshots_) return false;
  }
  if (!presented_) return screenshots_->screenshot(draw, path, error);
  return screenshots_->screenshot([this](DrawList& out) { out = frame_; }, path, error);
}

}  // namespace engine::sdl
