#include "state/level_controller.h"

#include <string>
#include <utility>

#include "platform/engine/engine.h"
#include "platform/gameservices/game_services.h"
#include "play/obstacle.h"
#include "services/interstitial.h"
#include "state/daily_run.h"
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
      .add("dailyText", &LevelController::dailyText)
      .add("shareButton", &LevelController::shareButton)
      .add("startSound", &LevelController::startSound);
}

void LevelController::methods(engine::MethodList<LevelController>& m) {
  m.add("onContinueClick", &LevelController::onContinueClick)
      .add("onQuitClick", &LevelController::onQuitClick)
      .add("onNewGameClick", &LevelController::onNewGameClick)
      .add("onResumeClick", &LevelController::onResumeClick)
      .add("onDailyClick", &LevelController::onDailyClick)
      .add("onShareClick", &LevelController::onShareClick);
}

void LevelController::onCreate() {
  if (engine::GameObject* quit = quitButton.get()) quit->setActive(engine().canQuit());
  // The menu, with its daily line, is where no game is played: a daily game left for it
  // (a page's Quit on the end screen) is over, and the menu's leaderboard is the main one.
  if (dailyText.get()) DailyRun::date.clear();
  if (engine::GameObject* share = shareButton.get())
    share->setActive(DailyRun::playing() && engine().service<ShareTarget>() != nullptr);
  engine::GameObject* button = resumeButton.get();
  if (!button) return;
  offeredRun_ = readSavedRun(engine().settings(), engine().log());
  button->setActive(offeredRun_.has_value());
  if (offeredRun_ && button->button()) button->button()->text = "Resume level " + std::to_string(offeredRun_->level);
}

void LevelController::onFirstFrame() {
  showDailyLine();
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
      DailyRun::level = numLevel;
      engine().loadScene("GameFinished");
      data.scoreReportGuard = true;
      clearSavedRun(engine().settings());
      data.nextlevel = false;
      data.nextlevel2 = false;
      data.afterContinue = false;
      dropSavedBricks(engine());
    } else {
      interstitialGate();
      if (!data.interstitialGuard) {
        engine().loadScene("LevelUp");
        data.nextlevel = false;
        data.nextlevel2 = true;
        data.afterContinue = false;
        dropSavedBricks(engine());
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
      // A level starts: if the player quits during it, the game takes up from here. A
      // daily game is not kept: the day's run is played from its start.
      if (engine().currentScene() == "LevelUp" && !DailyRun::playing()) saveRun(engine().settings(), currentRun());
    }
  }

  setLabel(levelText, "Level " + std::to_string(numLevel - 1));
  setLabel(continueText, "x " + std::to_string(data.lives));

  if (data.isGameOver) {
    DailyRun::level = numLevel;
    data.lives = kLivesAtStart;
    numLevel = 1;
    data.afterContinue = false;
    data.isGameOver = false;
    destroyRemainingBricks(engine());
    dropSavedBricks(engine());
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

// Once no playing scene is to restore them (afterContinue lowered), the bricks saved
// across a lost ball go too. A ball lost in the frame that ends the level or the game
// has just saved them: nothing would ever bring them back or let them go, and a long
// session would gather them for ever.
void LevelController::dropSavedBricks(engine::Engine& engine) {
  DataHolder& data = DataHolder::getInstance();
  for (const engine::ObjectRef& saved : data._obstacles)
    if (engine::GameObject* brick = saved.get(); brick && !brick->active()) engine.destroy(*brick);
}

void LevelController::abandonGame(engine::Engine& engine) {
  DataHolder& data = DataHolder::getInstance();
  data.lives = kLivesAtStart;
  numLevel = 1;
  data.continueLevel = data.isGameOver = data.nextlevel = data.nextlevel2 = data.afterContinue = false;
  dropSavedBricks(engine);
  data._obstacles.clear();
  destroyRemainingBricks(engine);
  data.scoreGuard = true;
  DailyRun::date.clear();
}

void LevelController::keepGameToResume(engine::Engine& engine) {
  // A daily run is played from its start or not at all: it is never kept to resume.
  if (DailyRun::playing() || readSavedRun(engine.settings(), engine.log())) return;
  saveRun(engine.settings(), {numLevel, 0, kLivesAtStart});
}

void LevelController::onContinueClick() {
  if (DailyRun::playing())
    startDaily(DailyRun::date);
  else
    engine().loadScene("SampleScene");
}

void LevelController::onQuitClick() { engine().quit(); }

void LevelController::onNewGameClick() {
  DailyRun::date.clear();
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

void LevelController::onDailyClick() {
  if (const DailyCalendar* calendar = engine().service<DailyCalendar>()) startDaily(calendar->today);
}

// Every attempt at the day's run is a whole new game on the day's seed: from level 1
// with 3 lives, whatever was played before it in this session.
void LevelController::startDaily(std::string date) {
  startRun(SavedRun{});
  DailyRun::date = std::move(date);
  if (const DailyCalendar* calendar = engine().service<DailyCalendar>())
    if (calendar->begin) calendar->begin(DailyRun::date);
}

void LevelController::onShareClick() {
  const ShareTarget* target = engine().service<ShareTarget>();
  if (!target || !DailyRun::playing()) return;
  target->share(dailyShareText(DailyRun::date, DailyRun::level, DataHolder::getInstance().totalScore));
}

void LevelController::showDailyLine() {
  const DailyCalendar* calendar = engine().service<DailyCalendar>();
  if (!dailyText.get() || !calendar) return;
  const std::string date = calendar->today;
  setLabel(dailyText, "Daily " + date + ": no run yet");
  auto* client = engine().service<gameservices::GameServicesClient>();
  if (!client) return;
  // The answer may land after the menu is gone: it holds a handle, not the behaviour.
  client->loadPlayerBest(dailyBoardId(date), [ref = dailyText, date](std::optional<std::int64_t> best) {
    if (best) setLabel(ref, "Daily " + date + ": best today " + std::to_string(*best));
  });
}

void LevelController::HandleOnAdClosed(ads::InterstitialAd*, const ads::AdEventArgs&) {
  handleClosedAd(engine(), request);
}

void registerStateBehaviours(engine::BehaviourRegistry& registry) {
  registry.add<LevelController>("LevelController");
  registry.add<PauseMenu>("PauseMenu");
}
