#include "state/level_controller.h"

#include <string>

#include "platform/engine/engine.h"
#include "play/obstacle.h"
#include "services/interstitial.h"
#include "state/data_holder.h"

std::int32_t LevelController::numLevel = 1;
std::int32_t LevelController::lastLevel = 30;
std::int32_t LevelController::firstLevel = 1;

namespace {
// An interlude ("Continue", "LevelUp") shows for just over this long.
constexpr float kInterludeSeconds = 2.0f;
constexpr std::int32_t kLivesAtStart = 3;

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
      .add("resumeButton", &LevelController::resumeButton)
      .add("startSound", &LevelController::startSound);
}

void LevelController::methods(engine::MethodList<LevelController>& m) {
  m.add("onContinueClick", &LevelController::onContinueClick)
      .add("onQuitClick", &LevelController::onQuitClick)
      .add("onNewGameClick", &LevelController::onNewGameClick)
      .add("onResumeClick", &LevelController::onResumeClick);
}

void LevelController::onCreate() {
  engine::GameObject* button = resumeButton.get();
  if (!button) return;
  offeredRun_ = readSavedRun(engine().settings(), engine().log());
  button->setActive(offeredRun_.has_value());
  if (offeredRun_ && button->button()) button->button()->text = "Resume level " + std::to_string(offeredRun_->level);
}

void LevelController::onFirstFrame() {
  adSetUp(*this);
  engine().play(startSound);
}

void LevelController::onFrame() {
  DataHolder& data = DataHolder::getInstance();
  setLabel(scoreAmountText, std::to_string(data.totalScore));
  setLabel(livesNumberText, std::to_string(data.lives));

  if (data.continueLevel) {
    saveBricksForContinue();
    engine().loadScene("Continue");
    data.continueLevel = false;
    data.nextlevel2 = true;
    data.afterContinue = true;
  }

  if (data.nextlevel) {
    destroyRemainingBricks();
    if (numLevel == lastLevel) {
      engine().loadScene("GameFinished");
      clearSavedRun(engine().settings());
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
      // A level starts: if the player quits during it, the game takes up from here.
      if (engine().currentScene() == "LevelUp") saveRun(engine().settings(), currentRun());
    }
  }

  setLabel(levelText, "Level " + std::to_string(numLevel - 1));
  setLabel(continueText, "x " + std::to_string(data.lives));

  if (data.isGameOver) {
    data.lives = kLivesAtStart;
    numLevel = 1;
    data.afterContinue = false;
    data.isGameOver = false;
    destroyRemainingBricks();
    engine().loadScene("GameOver");
    data.scoreGuard = true;
    clearSavedRun(engine().settings());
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

void LevelController::destroyRemainingBricks() {
  for (engine::GameObject* brick : engine().allTagged("obstacle")) engine().destroy(*brick);
}

void LevelController::onContinueClick() { engine().loadScene("SampleScene"); }

void LevelController::onQuitClick() { engine().quit(); }

void LevelController::onNewGameClick() {
  clearSavedRun(engine().settings());
  startRun({firstLevel, 0, kLivesAtStart});
}

void LevelController::onResumeClick() {
  if (offeredRun_) startRun(*offeredRun_);
}

// A run begins at the start of `run`'s level with nothing of an earlier game left in
// force: no signal raised, no bricks kept across a lost ball.
void LevelController::startRun(const SavedRun& run) {
  DataHolder& data = DataHolder::getInstance();
  numLevel = run.level;
  data.totalScore = run.score;
  data.lives = run.lives;
  data.nextlevel = data.nextlevel2 = data.continueLevel = data.afterContinue = data.isGameOver = false;
  data.scoreGuard = false;
  destroyRemainingBricks();
  for (const engine::ObjectRef& saved : data._obstacles)
    if (engine::GameObject* brick = saved.get()) engine().destroy(*brick);
  data._obstacles.clear();
  engine().loadScene("SampleScene");
}

void LevelController::HandleOnAdClosed(ads::InterstitialAd*, const ads::AdEventArgs&) {
  handleClosedAd(engine(), request);
}

void registerStateBehaviours(engine::BehaviourRegistry& registry) { registry.add<LevelController>("LevelController"); }
