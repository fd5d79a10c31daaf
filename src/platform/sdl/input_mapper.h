// Turns SDL events into the game's input: one primary pointer in logical pixels fed
// by touch, the left mouse button, the arrow keys and game controllers, plus key
// presses, quit, pause and focus changes. Holds no SDL resources, so it works on
// events from any source.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/input_events.h"

union SDL_Event;

namespace engine::sdl {

// Where normalised window coordinates (touch) land on the letterboxed logical
// screen, clamped to it.
Vec2 windowToLogical(float normalizedX, float normalizedY, int windowWidth, int windowHeight);

// Inverse of windowToLogical: a logical point as normalised window coordinates
// (0..1), the form SDL touch events carry.
Vec2 logicalToWindow(Vec2 logical, int windowWidth, int windowHeight);

class InputMapper {
 public:
  // Window size in window coordinates, for touch; kept up to date from resize events.
  void setWindowSize(int width, int height);
  // Appends what `event` means to the game, if anything.
  void translate(const SDL_Event& event, InputEvents& out);

 private:
  // Everything that can hold the primary pointer down.
  enum class Source { Touch, Mouse, KeyLeft, KeyRight, PadLeft, PadRight, StickLeft, StickRight };
  struct Hold {
    Source source;
    std::int64_t device;  // finger or controller id; 0 for mouse and keys
    Vec2 position;
  };

  // The pointer is wherever the latest hold still down is; releasing it falls back
  // to the one before, and the last release lifts the pointer.
  std::vector<Hold>::iterator findHold(Source source, std::int64_t device);
  void press(Source source, std::int64_t device, Vec2 position, InputEvents& out);
  void move(Source source, std::int64_t device, Vec2 position, InputEvents& out);
  void release(Source source, std::int64_t device, InputEvents& out);
  void releaseController(std::int64_t device, InputEvents& out);
  void releaseAll(InputEvents& out);
  void stickMoved(std::int64_t device, float x, InputEvents& out);
  void translateKey(const SDL_Event& event, InputEvents& out);
  void translateController(const SDL_Event& event, InputEvents& out);
  void translateWindow(const SDL_Event& event, InputEvents& out);

  int windowWidth_ = kScreenWidth;
  int windowHeight_ = kScreenHeight;
  std::vector<Hold> holds_;  // oldest first
};

}  // namespace engine::sdl
