// A bot that plays as a person would, through the same input path: it taps to
// launch, holds the half of the screen towards where the ball will come down, closes
// advertisements after a second, and taps Play or Continue on the menu and end scenes.
#pragma once

#include "platform/engine/engine.h"

class AutoplayBot {
 public:
  explicit AutoplayBot(engine::Engine& engine) : engine_(engine) {}

  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool enabled() const { return enabled_; }
  // Appends this frame's input.
  void addInput(engine::InputEvents& events);

 private:
  void playField(engine::InputEvents& events);
  void pressButton(engine::InputEvents& events, const char* objectName);
  void hold(engine::InputEvents& events, int side);  // -1 left, 0 none, +1 right
  float aimOffset(float landingX, float paddleTop) const;

  engine::Engine& engine_;
  bool enabled_ = false;
  int heldSide_ = 0;
  bool buttonDown_ = false;
  double adShownAt_ = -1.0;
  double sceneSince_ = 0.0;
  std::string scene_;
};
