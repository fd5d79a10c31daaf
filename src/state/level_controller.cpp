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
      .add("levelNumberText", &LevelController::levelNumberText)
      .add("resumeButton", &LevelController::resumeButton)
      .add("quitButton", &LevelController::quitButton)
      .add("startSound", &LevelController::startSound);
}

void LevelController::methods(engine::MethodList<LevelController>& m) {
  m.add("onContinueClick", &LevelController::onContinueClick)
      .add("onQuitClick", &LevelController::onQuitClick)
      .add("onNewGameClick", &LevelController::onNewGameClick)
      .add("onResumeClick", &LevelController::onResumeClick);
}

void LevelController::onCreate() {
  if (engine::GameObject* quit = quitButton.get()) quit->setActive(engine().canQuit());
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
      data.scoreReportGuard = true;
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
    destroyRemainingBricks(engine());
    engine().loadScene("GameOver");
    data.scoreGuard = true;
    data.scoreReportGuard = true;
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

void LevelController::destroyRemainingBricks(engine::Engine& engine) {
  for (engine::GameObject* brick : engine.allTagged("obstacle")) engine.destroy(*brick);
}

void LevelController::abandonGame(engine::Engine& engine) {
  DataHolder& data = DataHolder::getInstance();
  data.lives = kLivesAtStart;
  numLevel = 1;
  data.continueLevel = data.isGameOver = data.nextlevel = data.nextlevel2 = data.afterContinue = false;
  data._obstacles.clear();
  destroyRemainingBricks(engine);
  data.scoreGuard = true;
}

void LevelController::keepGameToResume(engine::Engine& engine) {
  if (readSavedRun(engine.settings(), engine.log())) return;
  saveRun(engine.settings(), {numLevel, 0, kLivesAtStart});
}

void LevelController::onContinueClick() { engine().loadScene("SampleScene"); }

void LevelController::onQuitClick() { engine().quit(); }

void LevelController::onNewGameClick() {
  clearSavedRun(engine().settings());
  engine().loadScene("SampleScene");
}

void LevelController::onResumeClick() {
  if (offeredRun_) startRun(*offeredRun_);
}

// A run begins at the start of `run`'s level with nothing of an earlier game left in
// force: no signal raised, no bricks kept across a lost ball.
void LevelController::startRun(const SavedRun& run) {
  abandonGame(engine());
  DataHolder& data = DataHolder::getInstance();
  numLevel = run.level;
  data.totalScore = run.score;
  data.lives = run.lives;
  data.scoreGuard = false;
  engine().loadScene("SampleScene");
}

void LevelController::HandleOnAdClosed(ads::InterstitialAd*, const ads::AdEventArgs&) {
  handleClosedAd(engine(), request);
}

void registerStateBehaviours(engine::BehaviourRegistry& registry) {
  registry.add<LevelController>("LevelController");
  registry.add<PauseMenu>("PauseMenu");
}
