// How the player steers, kept in the settings as "controls": "halves" (the default: a
// finger held on a half of the screen slides the paddle towards it) or "drag" (the
// paddle follows the finger's movement from where the drag began). A button with
// ControlsSwitch flips between them and shows which is set, with a hint to match.
#pragma once

#include <string>

#include "platform/engine/behaviour.h"
#include "platform/engine/registry.h"
#include "platform/engine/settings.h"

enum class Steering { Halves, Drag };

// The setting as stored; anything but "drag" reads as the default.
Steering steering(const engine::SettingsStore& settings);
void setSteering(engine::SettingsStore& settings, Steering steering);

class ControlsSwitch : public engine::Behaviour {
 public:
  std::string halvesText = "Controls: Halves";
  std::string dragText = "Controls: Drag";
  // A label that tells how to steer, and what it says for each.
  engine::ObjectRef hintText;
  std::string halvesHint;
  std::string dragHint;

  void onCreate() override;
  void ToggleControls();

  static void fields(engine::FieldList<ControlsSwitch>& f) {
    f.add("halvesText", &ControlsSwitch::halvesText)
        .add("dragText", &ControlsSwitch::dragText)
        .add("hintText", &ControlsSwitch::hintText)
        .add("halvesHint", &ControlsSwitch::halvesHint)
        .add("dragHint", &ControlsSwitch::dragHint);
  }
  static void methods(engine::MethodList<ControlsSwitch>& m) {
    m.add("ToggleControls", &ControlsSwitch::ToggleControls);
  }

 private:
  void showSwitch();
};
