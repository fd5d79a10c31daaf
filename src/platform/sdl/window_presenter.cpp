#include "platform/sdl/window_presenter.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sdl/draw_list_renderer.h"
#include "platform/sdl/offscreen_presenter.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif
#if defined(SDL_VIDEO_DRIVER_X11) && !defined(__EMSCRIPTEN__)
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#endif

namespace engine::sdl {

namespace {

#ifdef __EMSCRIPTEN__
// The web build's SDL leaves SDL_OpenURL out, so the page opens the tab itself, cut off
// from the game's page. False when the browser blocked it.
EM_JS(int, openTab, (const char* link), {
  const tab = window.open(UTF8ToString(link), '_blank');
  if (!tab) return 0;
  tab.opener = null;
  return 1;
});
#endif

#ifdef __EMSCRIPTEN__
// A page always draws with WebGL, and SDL makes a window again (the canvas's listeners,
// its size) when its renderer needs OpenGL and the window was not made for it.
constexpr Uint32 kWindowKind = SDL_WINDOW_OPENGL;
#else
// A desktop may have no OpenGL at all and draw in software.
constexpr Uint32 kWindowKind = 0;
#endif

// The window fills most of the desktop's height and keeps the screen's shape.
constexpr float kDesktopHeightShare = 0.85f;
constexpr int kFallbackWindowHeight = 960;
// Where the display does not say how often it refreshes.
constexpr int kFallbackRefreshRate = 60;

// The name of the rasteriser when an OpenGL renderer is really the CPU drawing (Mesa's
// llvmpipe and softpipe, SwiftShader), or nothing when it is a GPU. Such a renderer
// runs our small 2D frame through a whole GL pipeline on a pool of threads: under Xvfb
// it took 60 times the CPU of SDL's own software renderer for the same frames. (Its
// libraries stay mapped once loaded, but they no longer run.)
std::optional<std::string> cpuRasteriser(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || std::string_view(info.name).find("opengl") == std::string_view::npos)
    return std::nullopt;
  using GetString = const unsigned char* (*)(unsigned int);
  constexpr unsigned int kGlRenderer = 0x1F01;
  const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* name = getString ? getString(kGlRenderer) : nullptr;
  if (!name) return std::nullopt;
  const std::string text(reinterpret_cast<const char*>(name));
  for (const char* cpu : {"llvmpipe", "softpipe", "Software Rasterizer", "SwiftShader"})
    if (text.find(cpu) != std::string::npos) return text;
  return std::nullopt;
}

// Whether the window's display can draw OpenGL only on the CPU: an X server that offers
// none of the ways a GPU reaches its programs (DRI3 and DRI2 for Mesa's drivers,
// NVIDIA's own GLX) leaves Mesa nothing but llvmpipe, as under Xvfb or a VNC server.
// Trying OpenGL there to find that out (loading Mesa and LLVM, making a context,
// compiling the renderer's shaders) took 0.1 s of every start.
bool displayHasNoGpu(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11) && !defined(__EMSCRIPTEN__)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  for (const char* extension : {"DRI3", "DRI2", "NV-GLX"}) {
    int opcode = 0, firstEvent = 0, firstError = 0;
    if (XQueryExtension(info.info.x11.display, extension, &opcode, &firstEvent, &firstError)) return false;
  }
  return true;
#else
  (void)window;
  return false;
#endif
}

// SDL's software renderer, asked for by its place in SDL's list: by flags alone, SDL
// gives the renderer a hint names (SDL_RENDER_DRIVER) once more.
SDL_Renderer* softwareRenderer(SDL_Window* window) {
  for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i)
    if (SDL_RendererInfo info{}; SDL_GetRenderDriverInfo(i, &info) == 0 && std::string_view(info.name) == "software")
      return SDL_CreateRenderer(window, i, SDL_RENDERER_SOFTWARE);
  return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

bool startVideo() {
#ifdef __EMSCRIPTEN__
  return SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
#else
  // Under X, SDL opens an input method for typed text, and Xlib's reads the locale's
  // compose table (thousands of lines: 11 ms of every start). The game takes no typed
  // text, so the method gets an empty table, unless the player names one; the setting
  // goes again once the method is open, so nothing the game starts (a browser) sees it.
  const bool composeNamed = std::getenv("XCOMPOSEFILE") != nullptr;
  if (!composeNamed) setenv("XCOMPOSEFILE", "/dev/null", 0);
  const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
  if (!composeNamed) unsetenv("XCOMPOSEFILE");
  return started;
#endif
}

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
  if (!startVideo()) {
    error = std::string("cannot start SDL video: ") + SDL_GetError();
    return nullptr;
  }
  result->subsystems_.started = SDL_INIT_VIDEO | SDL_INIT_EVENTS;

  int height = kFallbackWindowHeight;
  if (SDL_Rect desktop; SDL_GetDisplayBounds(0, &desktop) == 0)
    height = static_cast<int>(static_cast<float>(desktop.h) * kDesktopHeightShare);
  const int width = height * kScreenWidth / kScreenHeight;
  result->window_.reset(SDL_CreateWindow("Brickfall", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                         SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | kWindowKind));
  if (!result->window_) {
    error = std::string("cannot open the window: ") + SDL_GetError();
    return nullptr;
  }

  SDL_Window* window = result->window_.get();
  // A renderer the player names is tried as SDL tries it.
  const bool noGpu = !SDL_GetHint(SDL_HINT_RENDER_DRIVER) && displayHasNoGpu(window);
  if (!noGpu)
    result->renderer_.reset(SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC));
  if (noGpu) {
    result->log().info("the display has no GPU to draw with (no DRI, no NVIDIA GLX), drawing in software");
    result->renderer_.reset(softwareRenderer(window));
  } else if (!result->renderer_) {
    // No GPU (a virtual display, a remote session): the software renderer still runs.
    result->log().info(std::string("no accelerated renderer, drawing in software: ") + SDL_GetError());
    result->renderer_.reset(softwareRenderer(window));
  } else if (const auto rasteriser = cpuRasteriser(result->renderer_.get())) {
    result->log().info("the accelerated renderer draws on the CPU (" + *rasteriser + "), drawing in software");
    result->renderer_.reset();  // a window holds one renderer at a time
    result->renderer_.reset(softwareRenderer(window));
  }
  if (!result->renderer_) {
    error = std::string("cannot create a renderer: ") + SDL_GetError();
    return nullptr;
  }
  SDL_Renderer* renderer = result->renderer_.get();
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer, &info);
  result->software_ = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  if (result->software_) result->prefaultSurface();
  SDL_DisplayMode mode{};
  const int refreshRate =
      SDL_GetWindowDisplayMode(window, &mode) == 0 && mode.refresh_rate > 0 ? mode.refresh_rate : kFallbackRefreshRate;
  result->displayPeriod_ = SDL_GetPerformanceFrequency() / static_cast<std::uint64_t>(refreshRate);
  result->lastFrameEnd_ = SDL_GetPerformanceCounter();
  SDL_RenderSetLogicalSize(renderer, kScreenWidth, kScreenHeight);
  SDL_RenderSetIntegerScale(renderer, SDL_FALSE);

  // The software renderer draws into the window's surface, where opaque copies go
  // straight from their pictures.
  DrawListRenderer::TargetSurface target;
  if (result->software_) target = [window] { return SDL_GetWindowSurface(window); };
  result->drawer_ = DrawListRenderer::create(renderer, config, error, std::move(target));
  if (!result->drawer_) return nullptr;
  return result;
}

// Out of line, where DrawListRenderer and OffscreenPresenter are complete.
WindowPresenter::WindowPresenter(RenderConfig config) : config_(std::move(config)) {}
WindowPresenter::~WindowPresenter() = default;

void WindowPresenter::pollInput(const InputEvents& scripted, InputEvents& out) {
  // Looking for controllers can take a while, so the first frame is shown first: a page
  // shows it only once the whole frame has gone back to the browser. Those plugged in
  // are announced in this frame's events.
  if (presented_ && !controllersLookedFor_) startControllers();
  for (const InputEvent& e : scripted) inject(e);
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_CONTROLLERDEVICEADDED) openController(event.cdevice.which);
    // The screen lost what the window showed (uncovered, shown again): send it all.
    if (event.type == SDL_WINDOWEVENT &&
        (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SHOWN ||
         event.window.event == SDL_WINDOWEVENT_RESTORED))
      presentWhole_ = true;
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
    log().warning(std::string("cannot open game controller: ") + SDL_GetError());
    return;
  }
  const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller.get()));
  controllers_[id] = std::move(controller);
}

void WindowPresenter::toggleFullscreen() {
  const bool fullscreen = (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN) != 0;
  if (SDL_SetWindowFullscreen(window_.get(), fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
    log().warning(std::string("cannot switch full screen: ") + SDL_GetError());
}

bool WindowPresenter::present(const DrawFrame& draw) {
  frame_.clear();
  draw(frame_);
  drawer_->draw(frame_);
  presented_ = true;
  const std::vector<SDL_Rect>* changed = drawer_->changedAreas();
  if (!software_ || !changed || presentWhole_) {
    SDL_RenderPresent(renderer_.get());
    presentWhole_ = false;
  } else {
    // The software renderer drew into the window's own surface: only what changed
    // goes to the screen, and a frame that changed nothing sends nothing.
    SDL_RenderFlush(renderer_.get());
    if (!changed->empty())
      SDL_UpdateWindowSurfaceRects(window_.get(), changed->data(), static_cast<int>(changed->size()));
  }
  keepToDisplayRate();
  return true;
}

void WindowPresenter::prefaultSurface() {
#ifdef __linux__
  // The software renderer draws into the window's surface, fresh shared memory the
  // first frame would fault in page by page (at 1080x1920, 8 MB: 9 ms under Xvfb). A
  // thread maps it in one go while the game loads its scene and plans that frame; the
  // pixels are left as they are.
  SDL_Surface* surface = SDL_GetWindowSurface(window_.get());
  if (!surface) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  auto* pixels = static_cast<char*>(surface->pixels);
  const std::uintptr_t intoPage = reinterpret_cast<std::uintptr_t>(pixels) % page;
  char* start = pixels - intoPage;
  const std::size_t length = intoPage + static_cast<std::size_t>(surface->pitch) * static_cast<std::size_t>(surface->h);
  // Where the kernel cannot (before Linux 5.14), the first frame faults the pages in.
  prefault_ = std::jthread([start, length] { madvise(start, length, MADV_POPULATE_WRITE); });
#endif
}

void WindowPresenter::startControllers() {
  controllersLookedFor_ = true;
  // Controllers already plugged in are announced as added, like any plugged in later.
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0)
    subsystems_.started |= SDL_INIT_GAMECONTROLLER;
  else
    log().warning(std::string("game controllers unavailable: ") + SDL_GetError());
}

void WindowPresenter::keepToDisplayRate() {
#ifndef __EMSCRIPTEN__
  // A present that waits for the display takes about its period. One that came back
  // sooner did not wait, whatever the renderer says of vsync (SDL's software renderer
  // under X claims it and never waits), so the rest of the period is waited here.
  // The waits keep to a steady beat from the last frame that kept time.
  const std::uint64_t frequency = SDL_GetPerformanceFrequency();
  const std::uint64_t now = SDL_GetPerformanceCounter();
  const std::uint64_t due = lastFrameEnd_ + displayPeriod_;
  const std::uint64_t slack = displayPeriod_ / 8;  // a real vsync comes back this close to its period
  if (now + slack >= due) {
    lastFrameEnd_ = now;
    return;
  }
  SDL_Delay(static_cast<Uint32>((due - now) * 1000 / frequency));
  const std::uint64_t woke = SDL_GetPerformanceCounter();
  // Slept a whole period too long (a busy machine): start the beat again from now.
  lastFrameEnd_ = woke > due + displayPeriod_ ? woke : due;
#endif
}

bool WindowPresenter::openLink(const std::string& link) {
#ifdef __EMSCRIPTEN__
  if (openTab(link.c_str())) return true;
  log().warning("cannot open " + link + ": the browser blocked the new tab");
#else
  if (SDL_OpenURL(link.c_str()) == 0) return true;
  log().warning("cannot open " + link + ": " + SDL_GetError());
#endif
  return false;
}

bool WindowPresenter::screenshot(const DrawFrame& draw, const std::string& path, std::string& error) {
  int width = kScreenWidth, height = kScreenHeight;
  SDL_GetRendererOutputSize(renderer_.get(), &width, &height);
  if (!screenshots_ || screenshots_->width() != width || screenshots_->height() != height) {
    screenshots_ = OffscreenPresenter::create(config_, error, width, height);
    if (!screenshots_) return false;
  }
  if (!presented_) return screenshots_->screenshot(draw, path, error);
  return screenshots_->screenshot([this](DrawList& out) { out = frame_; }, path, error);
}

bool WindowPresenter::copyToClipboard(const std::string& text, std::string& error) {
  if (SDL_SetClipboardText(text.c_str()) == 0) return true;
  error = SDL_GetError();
  return false;
}

}  // namespace engine::sdl
