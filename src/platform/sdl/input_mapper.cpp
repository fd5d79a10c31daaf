#include "platform/sdl/input_mapper.h"

#include <SDL.h>

#include <algorithm>

namespace engine::sdl {

namespace {

constexpr Vec2 kLeftHalf{kScreenWidth * 0.25f, kScreenHeight * 0.5f};
constexpr Vec2 kRightHalf{kScreenWidth * 0.75f, kScreenHeight * 0.5f};
// How far the stick must lean before it counts as holding a side.
constexpr float kStickThreshold = 0.5f;

Vec2 clampToScreen(Vec2 p) {
  return {std::clamp(p.x, 0.0f, static_cast<float>(kScreenWidth)),
          std::clamp(p.y, 0.0f, static_cast<float>(kScreenHeight))};
}

// A finger as SDL's renderer reports it: fractions of the logical screen.
Vec2 fingerOnScreen(const SDL_TouchFingerEvent& finger) {
  return clampToScreen({finger.x * kScreenWidth, finger.y * kScreenHeight});
}

// The same fit SDL_RenderSetLogicalSize uses: the whole screen, centred, bars on the
// long side.
struct Letterbox {
  float width, height, scale, offsetX, offsetY;
};
Letterbox letterbox(int windowWidth, int windowHeight) {
  const float width = static_cast<float>(std::max(windowWidth, 1));
  const float height = static_cast<float>(std::max(windowHeight, 1));
  const float scale = std::min(width / kScreenWidth, height / kScreenHeight);
  return {width, height, scale, (width - kScreenWidth * scale) * 0.5f, (height - kScreenHeight * scale) * 0.5f};
}

}  // namespace

Vec2 logicalToWindow(Vec2 logical, int windowWidth, int windowHeight) {
  const Letterbox box = letterbox(windowWidth, windowHeight);
  return {(logical.x * box.scale + box.offsetX) / box.width, (logical.y * box.scale + box.offsetY) / box.height};
}

std::vector<InputMapper::Hold>::iterator InputMapper::findHold(Source source, std::int64_t device) {
  return std::find_if(holds_.begin(), holds_.end(),
                      [&](const Hold& h) { return h.source == source && h.device == device; });
}

void InputMapper::press(Source source, std::int64_t device, Vec2 position, InputEvents& out) {
  if (auto it = findHold(source, device); it != holds_.end()) holds_.erase(it);
  holds_.push_back({source, device, position});
  out.push_back({InputEvent::Kind::PointerDown, position, {}, source != Source::Touch && source != Source::Mouse});
}

void InputMapper::move(Source source, std::int64_t device, Vec2 position, InputEvents& out) {
  auto it = findHold(source, device);
  if (it == holds_.end()) return;
  it->position = position;
  if (std::next(it) == holds_.end()) out.push_back({InputEvent::Kind::PointerMove, position, {}});
}

void InputMapper::release(Source source, std::int64_t device, InputEvents& out) {
  auto it = findHold(source, device);
  if (it == holds_.end()) return;
  const bool wasLatest = std::next(it) == holds_.end();
  holds_.erase(it);
  if (!wasLatest) return;
  if (holds_.empty())
    out.push_back({InputEvent::Kind::PointerUp, {}, {}});
  else
    out.push_back({InputEvent::Kind::PointerMove, holds_.back().position, {}});
}

void InputMapper::releaseController(std::int64_t device, InputEvents& out) {
  for (Source s : {Source::PadLeft, Source::PadRight, Source::StickLeft, Source::StickRight}) release(s, device, out);
}

void InputMapper::releaseAll(InputEvents& out) {
  fingers_.clear();
  if (holds_.empty()) return;
  holds_.clear();
  out.push_back({InputEvent::Kind::PointerUp, {}, {}});
}

void InputMapper::fingerDown(std::int64_t finger, Vec2 position, InputEvents& out) {
  fingers_.push_back({finger, position});
  // A later finger is not a press: it waits to steer until the ones before it lift.
  if (fingers_.size() == 1) press(Source::Touch, finger, position, out);
}

void InputMapper::fingerMoved(std::int64_t finger, Vec2 position, InputEvents& out) {
  auto it = std::find_if(fingers_.begin(), fingers_.end(), [&](const Finger& f) { return f.id == finger; });
  if (it == fingers_.end()) return;
  it->position = position;
  move(Source::Touch, finger, position, out);
}

void InputMapper::fingerUp(std::int64_t finger, InputEvents& out) {
  auto it = std::find_if(fingers_.begin(), fingers_.end(), [&](const Finger& f) { return f.id == finger; });
  if (it == fingers_.end()) return;
  const bool steering = it == fingers_.begin();
  fingers_.erase(it);
  if (!steering) return;
  auto hold = findHold(Source::Touch, finger);
  if (fingers_.empty() || hold == holds_.end()) {
    release(Source::Touch, finger, out);
    return;
  }
  hold->device = fingers_.front().id;
  hold->position = fingers_.front().position;
  if (std::next(hold) == holds_.end()) out.push_back({InputEvent::Kind::PointerMove, hold->position, {}});
}

void InputMapper::stickMoved(std::int64_t device, float x, InputEvents& out) {
  const bool left = x < -kStickThreshold;
  const bool right = x > kStickThreshold;
  // Press the new side before letting go of the old, so swinging straight across
  // never lifts the pointer in between.
  if (left && findHold(Source::StickLeft, device) == holds_.end()) press(Source::StickLeft, device, kLeftHalf, out);
  if (right && findHold(Source::StickRight, device) == holds_.end()) press(Source::StickRight, device, kRightHalf, out);
  if (!left) release(Source::StickLeft, device, out);
  if (!right) release(Source::StickRight, device, out);
}

void InputMapper::translateKey(const SDL_Event& event, InputEvents& out) {
  const SDL_Keycode key = event.key.keysym.sym;
  if (event.type == SDL_KEYUP) {
    if (key == SDLK_LEFT) release(Source::KeyLeft, 0, out);
    if (key == SDLK_RIGHT) release(Source::KeyRight, 0, out);
    return;
  }
  if (event.key.repeat) return;
  out.push_back({InputEvent::Kind::KeyDown, {}, SDL_GetKeyName(key)});
  switch (key) {
    case SDLK_LEFT: press(Source::KeyLeft, 0, kLeftHalf, out); break;
    case SDLK_RIGHT: press(Source::KeyRight, 0, kRightHalf, out); break;
    default: break;
  }
}

void InputMapper::translateController(const SDL_Event& event, InputEvents& out) {
  switch (event.type) {
    case SDL_CONTROLLERBUTTONDOWN: {
      const auto button = static_cast<SDL_GameControllerButton>(event.cbutton.button);
      const char* name = SDL_GameControllerGetStringForButton(button);
      out.push_back({InputEvent::Kind::KeyDown, {}, name ? name : "unknown"});
      if (button == SDL_CONTROLLER_BUTTON_DPAD_LEFT) press(Source::PadLeft, event.cbutton.which, kLeftHalf, out);
      if (button == SDL_CONTROLLER_BUTTON_DPAD_RIGHT) press(Source::PadRight, event.cbutton.which, kRightHalf, out);
      break;
    }
    case SDL_CONTROLLERBUTTONUP:
      if (event.cbutton.button == SDL_CONTROLLER_BUTTON_DPAD_LEFT) release(Source::PadLeft, event.cbutton.which, out);
      if (event.cbutton.button == SDL_CONTROLLER_BUTTON_DPAD_RIGHT) release(Source::PadRight, event.cbutton.which, out);
      break;
    case SDL_CONTROLLERAXISMOTION:
      if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX)
        stickMoved(event.caxis.which, static_cast<float>(event.caxis.value) / SDL_JOYSTICK_AXIS_MAX, out);
      break;
    case SDL_CONTROLLERDEVICEREMOVED: releaseController(event.cdevice.which, out); break;
    default: break;
  }
}

void InputMapper::translateWindow(const SDL_Event& event, InputEvents& out) {
  switch (event.window.event) {
    case SDL_WINDOWEVENT_FOCUS_LOST:
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN:  // a page's tab hidden, as a browser reports it
      // Releases may never arrive while the game is away; do not come back held down.
      releaseAll(out);
      out.push_back({InputEvent::Kind::FocusLost, {}, {}});
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN: out.push_back({InputEvent::Kind::FocusGained, {}, {}}); break;
    default: break;
  }
}

void InputMapper::translate(const SDL_Event& event, InputEvents& out) {
  switch (event.type) {
    case SDL_QUIT: out.push_back({InputEvent::Kind::QuitRequested, {}, {}}); break;
    case SDL_APP_WILLENTERBACKGROUND:
      releaseAll(out);
      out.push_back({InputEvent::Kind::FocusLost, {}, {}});
      break;
    case SDL_APP_DIDENTERFOREGROUND: out.push_back({InputEvent::Kind::FocusGained, {}, {}}); break;
    case SDL_WINDOWEVENT: translateWindow(event, out); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: translateKey(event, out); break;
    // Touch also arrives as synthetic mouse events; only the touch copy counts.
    case SDL_MOUSEBUTTONDOWN:
      if (event.button.which != SDL_TOUCH_MOUSEID && event.button.button == SDL_BUTTON_LEFT)
        press(Source::Mouse, 0, clampToScreen({static_cast<float>(event.button.x), static_cast<float>(event.button.y)}),
              out);
      break;
    case SDL_MOUSEMOTION:
      if (event.motion.which != SDL_TOUCH_MOUSEID)
        move(Source::Mouse, 0, clampToScreen({static_cast<float>(event.motion.x), static_cast<float>(event.motion.y)}),
             out);
      break;
    case SDL_MOUSEBUTTONUP:
      if (event.button.which != SDL_TOUCH_MOUSEID && event.button.button == SDL_BUTTON_LEFT)
        release(Source::Mouse, 0, out);
      break;
    case SDL_FINGERDOWN: fingerDown(event.tfinger.fingerId, fingerOnScreen(event.tfinger), out); break;
    case SDL_FINGERMOTION: fingerMoved(event.tfinger.fingerId, fingerOnScreen(event.tfinger), out); break;
    case SDL_FINGERUP: fingerUp(event.tfinger.fingerId, out); break;
    default: translateController(event, out); break;
  }
}

}  // namespace engine::sdl
