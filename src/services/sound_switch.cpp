/*
 * Flips the engine's sound setting on a tap and sets the button's text from it, at creation too.
 */
#include "services/sound_switch.h"

#include "platform/engine/engine.h"

void SoundSwitch::onCreate() { showSwitch(); }

void SoundSwitch::ToggleSound() {
  engine().setSoundOn(!engine().soundOn());
  showSwitch();
}

void SoundSwitch::showSwitch() {
  if (engine::Button* button = object().button()) button->text = engine().soundOn() ? onText : offText;
}
