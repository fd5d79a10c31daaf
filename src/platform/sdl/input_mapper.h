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

// A logical point as normalised window coordinates (0..1) on the letterboxed window,
// the form touch hardware reports a finger in before SDL's renderer maps it.
Vec2 logicalToWindow(Vec2 logical, int windowWidth, int windowHeight);

// Touch events must come through a renderer with the logical screen size set: SDL then
// reports each finger as a fraction of the letterboxed logical screen, whatever the
// window's shape, so the mapper only scales it.
class InputMapper {
 public:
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
  // The oldest finger still down steers; when it lifts, the next oldest takes over the
  // hold where it is, with no new press, so the paddle never stops between two thumbs.
  void fingerDown(std::int64_t finger, Vec2 position, InputEvents& out);
  void fingerMoved(std::int64_t finger, Vec2 position, InputEvents& out);
  void fingerUp(std::int64_t finger, InputEvents& out);

  struct Finger {
    std::int64_t id;
    Vec2 position;
  };
  std::vector<Hold> holds_;      // oldest first
  std::vector<Finger> fingers_;  // every finger down, oldest first
};

}  // namespace engine::sdl
