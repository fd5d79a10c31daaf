// A button that switches the game's sound on and off and shows which it is. The switch
// itself is the engine's (Engine::soundOn, Engine::setSoundOn), kept in the settings.
#pragma once

#include <string>

#include "platform/engine/behaviour.h"
#include "platform/engine/registry.h"

class SoundSwitch : public engine::Behaviour {
 public:
  std::string onText = "Sound: on";
  std::string offText = "Sound: off";

  void onCreate() override;
  void ToggleSound();

  static void fields(engine::FieldList<SoundSwitch>& f) {
    f.add("onText", &SoundSwitch::onText).add("offText", &SoundSwitch::offText);
  }
  static void methods(engine::MethodList<SoundSwitch>& m) { m.add("ToggleSound", &SoundSwitch::ToggleSound); }

 private:
  void showSwitch();
};
