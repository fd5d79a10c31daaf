/*
 * Runs the app's full-screen switch when the button is tapped. Where the app offers none, creation
 * leaves the button undrawn and silent, and a tap does nothing.
 */
#include "services/full_screen_switch.h"

#include "platform/engine/engine.h"

void FullScreenSwitch::onCreate() {
  if (toggle()) return;
  if (engine::Button* button = object().button()) {
    button->drawn = false;
    button->pressSound = {};
  }
}

void FullScreenSwitch::Toggle() {
  if (const auto* switchScreen = toggle()) (*switchScreen)();
}

const std::function<void()>* FullScreenSwitch::toggle() const {
  const auto* control = engine().service<FullScreenControl>();
  return control && control->toggle ? &control->toggle : nullptr;
}
