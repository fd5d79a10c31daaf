#include "state/pause_menu.h"

#include <cmath>
#include <string>

#include "platform/engine/engine.h"
#include "state/level_controller.h"

namespace {
// Each number of the 3-2-1 count shows this long: time to put a thumb back down.
constexpr float kCountStepSeconds = 0.6f;
constexpr int kCountFrom = 3;

void setActive(const engine::ObjectRef& ref, bool active) {
  if (engine::GameObject* o = ref.get()) o->setActive(active);
}
}  // namespace

void PauseMenu::onFrame() {
  // Away from the window or tab: pause, or start the count again, so the player comes back
  // to a still game.
  if (engine().focusLost() && (!engine().pausedByPlayer() || countdown_ > 0.0f)) onPauseClick();
  if (countdown_ <= 0.0f) return;
  countdown_ -= engine().tickSeconds();
  if (countdown_ > 0.0f) {
    if (engine::GameObject* o = countdownText.get())
      if (engine::TextLabel* label = o->label())
        label->text = std::to_string(static_cast<int>(std::ceil(countdown_ / kCountStepSeconds)));
    return;
  }
  setCounting(false);
  engine().setPaused(false);
}

void PauseMenu::onPauseClick() {
  engine().setPaused(true);
  setCounting(false);
  showChoices(true);
}

void PauseMenu::onResumeClick() {
  showChoices(false);
  setCounting(true);
  if (engine::GameObject* o = countdownText.get())
    if (engine::TextLabel* label = o->label()) label->text = std::to_string(kCountFrom);
}

// The game stays stopped for the rest of this frame, so nothing of the left game (a ball
// lost, a level cleared) can still happen and send it elsewhere; the menu starts
// unpaused, as every new scene does, and offers the game to resume.
void PauseMenu::onMenuClick() {
  LevelController::keepGameToResume(engine());
  LevelController::abandonGame(engine());
  engine().loadScene("Menu");
}

// The count is still the pause screen, with the game stopped under it; the HUD's pause
// button joins it for as long as the count runs, so a tap on it, P or Escape stops the
// count and brings the choices back.
void PauseMenu::setCounting(bool counting) {
  countdown_ = counting ? kCountFrom * kCountStepSeconds : 0.0f;
  setActive(countdownText, counting);
  if (engine::GameObject* o = pauseButton.get()) o->setRunsWhilePaused(counting);
}

void PauseMenu::showChoices(bool shown) {
  for (const engine::ObjectRef* ref : {&titleText, &resumeButton, &soundButton, &controlsButton, &menuButton})
    setActive(*ref, shown);
}
