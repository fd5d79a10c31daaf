#include "state/level_controller.h"

#include <string>

#include "platform/engine/engine.h"
#include "play/obstacle.h"
#include "services/interstitial.h"
#include "state/data_holder.h"
#include "state/pause_menu.h"

std::int32_t LevelController::numLevel = 1;
std::int32_t LevelController::lastLevel = 30;

namespace {
// An interlude ("Continue", "LevelUp") shows for just over this long.
constexpr float kInterludeSeconds = 2.0f;

void setLabel(const engine::ObjectRef& ref, const std::string& text) {
  if (engine::GameObject* o = ref.get())
    if (engine::TextLabel* label = o->label()) label->text = text;
}
}  // namespace

void LevelController::fields(engine::FieldList<LevelController>& f) {
  f.add("levelText", &LevelController::levelText)
      .add("continueText", &LevelController::continueText)
      .add("livesNumberText", &LevelController::livesNumberText)
      .add("scoreAmountText", &LevelController::scoreAmountText)
      .add("levelNumberText", &LevelController::levelNumberText);
}

void LevelController::methods(engine::MethodList<LevelController>& m) {
  m.add("onContinueClick", &LevelController::onContinueClick).add("onQuitClick", &LevelController::onQuitClick);
}

void LevelController::onFirstFrame() { adSetUp(*this); }

void LevelController::onFrame() {
  DataHolder& data = DataHolder::getInstance();
  setLabel(scoreAmountText, std::to_string(data.totalScore));
  setLabel(livesNumberText, std::to_string(data.lives));
  setLabel(levelNumberText, "LEVEL " + std::to_string(numLevel));

  if (data.continueLevel) {
    saveBricksForContinue();
    engine().loadScene("Continue");
    data.continueLevel = false;
    data.nextlevel2 = true;
    data.afterContinue = true;
  }

  if (data.nextlevel) {
    destroyRemainingBricks(engine());
    if (numLevel == lastLevel) {
      engine().loadScene("GameFinished");
      data.nextlevel = false;
      data.nextlevel2 = false;
      data.afterContinue = false;
    } else {
      interstitialGate();
      if (!data.interstitialGuard) {
        engine().loadScene("LevelUp");
        data.nextlevel = false;
        data.nextlevel2 = true;
        data.afterContinue = false;
        ++numLevel;
      }
    }
  }

  if (data.nextlevel2) {
    timer += engine().tickSeconds();
    if (timer > kInterludeSeconds) {
      data.nextlevel2 = false;
      timer = 0.0f;
      engine().loadScene("SampleScene");
    }
  }

  setLabel(levelText, "Level " + std::to_string(numLevel - 1));
  setLabel(continueText, "x " + std::to_string(data.lives));

  if (data.isGameOver) {
    data.lives = 3;
    numLevel = 1;
    data.afterContinue = false;
    data.isGameOver = false;
    destroyRemainingBricks(engine());
    engine().loadScene("GameOver");
    data.scoreGuard = true;
  }
}

void LevelController::saveBricksForContinue() {
  DataHolder& data = DataHolder::getInstance();
  const auto bricks = engine().allWithBehaviour<Obstacle>();
  data._obstacles.assign(bricks.size(), engine::ObjectRef{});
  for (std::size_t i = 0; i < bricks.size(); ++i) {
    engine().keepAcrossLoads(*bricks[i]);
    data._obstacles[i] = bricks[i]->ref();
    bricks[i]->setActive(false);
  }
}

void LevelController::destroyRemainingBricks(engine::Engine& engine) {
  for (engine::GameObject* brick : engine.allTagged("obstacle")) engine.destroy(*brick);
}

void LevelController::abandonGame(engine::Engine& engine) {
  DataHolder& data = DataHolder::getInstance();
  data.lives = 3;
  numLevel = 1;
  data.continueLevel = data.isGameOver = data.nextlevel = data.nextlevel2 = data.afterContinue = false;
  data._obstacles.clear();
  destroyRemainingBricks(engine);
  data.scoreGuard = true;
}

void LevelController::onContinueClick() { engine().loadScene("SampleScene"); }

void LevelController::onQuitClick() { engine().quit(); }

void LevelController::HandleOnAdClosed(ads::InterstitialAd*, const ads::AdEventArgs&) {
  handleClosedAd(engine(), request);
}

void registerStateBehaviours(engine::BehaviourRegistry& registry) {
  registry.add<LevelController>("LevelController");
  registry.add<PauseMenu>("PauseMenu");
}
