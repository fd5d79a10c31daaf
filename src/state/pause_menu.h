// The playing scene's pause. The HUD's pause button (or P, Escape, a phone's Back key)
// stops the game and shows the pause screen; Resume counts 3-2-1 with the game still
// stopped, then play goes on, and the pause button and its keys pause again during the
// count; the sound switches on and off, the controls between halves and drag; Menu leaves
// the game for the menu. A window or a tab that goes away pauses the same way, so the
// player comes back to the pause screen, not to a ball already moving. The pause screen's
// objects run while paused.
#pragma once

#include "platform/engine/behaviour.h"
#include "platform/engine/registry.h"

class PauseMenu : public engine::Behaviour {
 public:
  engine::ObjectRef titleText;
  engine::ObjectRef resumeButton;
  engine::ObjectRef soundButton;
  engine::ObjectRef controlsButton;
  engine::ObjectRef menuButton;
  engine::ObjectRef countdownText;
  // The HUD's pause button, which works during the count too.
  engine::ObjectRef pauseButton;

  void onFrame() override;
  void onPauseClick();
  void onResumeClick();
  void onMenuClick();

  static void fields(engine::FieldList<PauseMenu>& f) {
    f.add("titleText", &PauseMenu::titleText)
        .add("resumeButton", &PauseMenu::resumeButton)
        .add("soundButton", &PauseMenu::soundButton)
        .add("controlsButton", &PauseMenu::controlsButton)
        .add("menuButton", &PauseMenu::menuButton)
        .add("countdownText", &PauseMenu::countdownText)
        .add("pauseButton", &PauseMenu::pauseButton);
  }
  static void methods(engine::MethodList<PauseMenu>& m) {
    m.add("onPauseClick", &PauseMenu::onPauseClick)
        .add("onResumeClick", &PauseMenu::onResumeClick)
        .add("onMenuClick", &PauseMenu::onMenuClick);
  }

 private:
  void showChoices(bool shown);
  void setCounting(bool counting);
  float countdown_ = 0.0f;  // seconds left of the count before play goes on; 0 when not counting
};
