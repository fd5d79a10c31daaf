// The HUD's full-screen button: switches the screen to full screen and back where the
// platform can (a desktop window, a browser that allows it). Elsewhere it is not drawn
// and does nothing, but still takes its taps, so a run plays the same on every platform.
#pragma once

#include <functional>

#include "platform/engine/behaviour.h"
#include "platform/engine/registry.h"

// What the app offers the game: the switch itself, empty where there is none.
struct FullScreenControl {
  std::function<void()> toggle;
};

class FullScreenSwitch : public engine::Behaviour {
 public:
  void onCreate() override;
  void Toggle();

  static void fields(engine::FieldList<FullScreenSwitch>& /*f*/) {}
  static void methods(engine::MethodList<FullScreenSwitch>& m) { m.add("Toggle", &FullScreenSwitch::Toggle); }

 private:
  const std::function<void()>* toggle() const;
};
