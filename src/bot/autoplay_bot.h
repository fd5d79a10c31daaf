// A bot that plays as a person would, through the same input path: it taps to
// launch, holds the half of the screen towards where the ball will come down, closes
// advertisements after a second, and taps Play or Continue on the menu and end scenes.
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

#include "platform/engine/engine.h"

class AutoplayBot {
 public:
  explicit AutoplayBot(engine::Engine& engine) : engine_(engine) {}

  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool enabled() const { return enabled_; }
  // Appends this frame's input.
  void addInput(engine::InputEvents& events);

 private:
  // What the bot knows of the bricks and of the falling paddle-breakers. Bricks never
  // move and leave only by breaking, and power-ups fall only from a breaking brick, so
  // all of it is read again only when the ball has broken another brick (or is new).
  struct Field {
    engine::ObjectId ball;                                         // whose breaks were counted
    std::size_t breaks = std::numeric_limits<std::size_t>::max();  // its broken bricks then
    bool anyBrick = false;
    float brickWidth = 0.7f, brickHeight = 0.45f;
    float gridEdge = 0.0f, gridBottom = std::numeric_limits<float>::max();
    std::vector<engine::Vec2> open;           // breakable bricks with no unbreakable one below, in creation order
    std::vector<float> breakableX;            // x of every breakable brick, sorted
    std::vector<engine::ObjectRef> breakers;  // paddle-breaker power-ups, in creation order
  };

  void playField(engine::InputEvents& events);
  void pressButton(engine::InputEvents& events, const char* objectName);
  void hold(engine::InputEvents& events, int side);  // -1 left, 0 none, +1 right
  void readField(const engine::GameObject& ball);
  float aimOffset(float landingX, float paddleTop) const;

  engine::Engine& engine_;
  bool enabled_ = false;
  int heldSide_ = 0;
  bool buttonDown_ = false;
  double adShownAt_ = -1.0;
  double sceneSince_ = 0.0;
  std::string scene_;
  Field field_;
};
