// A full-screen layer that a service client puts over the game (an advertisement,
// the leaderboard). While any overlay is visible it receives the pointer and the
// game's input snapshot stays empty.
#pragma once

#include "platform/core/draw_list.h"
#include "platform/core/math.h"

namespace engine {

class Overlay {
 public:
  virtual ~Overlay() = default;
  virtual bool visible() const = 0;
  // Whether it takes the screen from the game, which then stands still (its clock, its
  // physics, its timers) until the overlay goes.
  virtual bool holdsGame() const { return false; }
  // Called every frame, visible or not: appends this overlay's items on top of the
  // frame (none while hidden).
  virtual void draw(DrawList& out) const = 0;
  // The primary pointer went down at `screen` (logical pixels) while visible.
  virtual void pointerPressed(Vec2 screen) = 0;
  // Back (Escape, a phone's Back key) went down while visible; false when the overlay
  // has no use for it.
  virtual bool backPressed() { return false; }
};

}  // namespace engine
