#include "paddle/controls_switch.h"

#include "platform/engine/engine.h"

namespace {
constexpr const char* kKey = "controls";
}

Steering steering(const engine::SettingsStore& settings) {
  return settings.getText(kKey) == "drag" ? Steering::Drag : Steering::Halves;
}

void setSteering(engine::SettingsStore& settings, Steering steering) {
  settings.setText(kKey, steering == Steering::Drag ? "drag" : "halves");
}

void ControlsSwitch::onCreate() { showSwitch(); }

void ControlsSwitch::ToggleControls() {
  setSteering(engine().settings(), steering(engine().settings()) == Steering::Drag ? Steering::Halves : Steering::Drag);
  showSwitch();
}

void ControlsSwitch::showSwitch() {
  const bool drag = steering(engine().settings()) == Steering::Drag;
  if (engine::Button* button = object().button()) button->text = drag ? dragText : halvesText;
  engine::GameObject* hint = hintText.get();
  if (engine::TextLabel* label = hint ? hint->label() : nullptr) label->text = drag ? dragHint : halvesHint;
}
