// The level flow as the player meets it: a lost ball through "Continue" back to the
// same bricks, a cleared level through "LevelUp" to the next one, the last life to
// "GameOver" and a new game, the last level to "GameFinished", and the HUD labels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "play/level_layouts.h"
#include "state/data_holder.h"
#include "state/level_controller.h"
#include "support/game_fixture.h"
#include "support/game_harness.h"

using nlohmann::json;
using testing_support::fixture;
using testing_support::GameFixture;
using testing_support::GameRun;
using testing_support::headlessOptions;
using testing_support::runGame;

namespace {

// A field whose ball meets a fall check right above it as soon as it is launched;
// bricks 9 (breakable) and 4 (indestructible) stand at the top.
const std::string kLoseBall = "game/flow/lose_ball.json";
// A field whose only breakable brick sits right above the ball, beside an
// indestructible one: a tap clears the level.
const std::string kClearLevel = "game/flow/clear_level.json";

Options startIn(const std::string& scene, double frameDt = 1.0 / 60.0, int level = 1) {
  Options o = headlessOptions(fixture(scene));
  o.frameDt = frameDt;
  o.level = level;
  return o;
}

int bricksInLayout(int level) {
  int n = 0;
  for (int c = -5; c <= 5; ++c)
    for (int r = 0; r < kLayoutRows; ++r) n += layoutCell(level, c, r) != '.';
  return n;
}

// The first snapshot taken in `scene`.
json snapshotIn(const GameRun& run, const std::string& scene) {
  for (const json& s : run.states())
    if (s["scene"] == scene) return s;
  ADD_FAILURE() << "no snapshot in " << scene;
  return json::object();
}

long long sceneFrame(const GameRun& run, const std::string& scene) {
  for (const json& e : run.events("scene"))
    if (e["name"] == scene) return e["frame"].get<long long>();
  ADD_FAILURE() << scene << " was never loaded";
  return -1;
}

LevelController& controllerOf(GameFixture& game) {
  return *game.engine().allWithBehaviour<LevelController>().at(0)->behaviour<LevelController>();
}

void loseBall(GameFixture& game) { game.ballBehaviour().onContactBegin({game.engine().findTagged("fallcheck")}); }

std::vector<engine::GameObject*> bricksAnywhere(GameFixture& game) {
  std::vector<engine::GameObject*> out;
  for (engine::GameObject* o : game.engine().allObjects())
    if (o->tag() == "obstacle") out.push_back(o);
  return out;
}

}  // namespace

TEST(LevelFlow, LostBallWithLivesLeftReturnsThroughContinueToTheSameBricks) {
  const auto run =
      runGame("tap 0.5 0.5\nuntil Continue 5\nframes 1\nsnapshot\nuntil SampleScene 5\nsnapshot\n", startIn(kLoseBall));
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.scenes(), (std::vector<std::string>{fixture(kLoseBall), "Continue", "SampleScene"}));

  const json interlude = snapshotIn(run, "Continue");
  EXPECT_EQ(interlude["state"]["lives"], 2);
  EXPECT_EQ(interlude["state"]["_obstacles"], json::parse("[9, 4]"));  // kept alive, in field order
  EXPECT_EQ(interlude["objects"].value("obstacle", 0), 0);             // but out of play
  EXPECT_EQ(interlude["state"]["continueLevel"], false);
  EXPECT_EQ(interlude["state"]["nextlevel2"], true);
  EXPECT_EQ(interlude["state"]["afterContinue"], true);
  EXPECT_EQ(interlude["labels"]["ContinueLabel"], "x 2");

  const json back = snapshotIn(run, "SampleScene");
  EXPECT_EQ(back["objects"]["obstacle"], 2);  // the saved bricks, not level 1 built anew
  EXPECT_EQ(back["state"]["lives"], 2);
  EXPECT_EQ(back["state"]["afterContinue"], false);
  EXPECT_EQ(back["state"]["nextlevel2"], false);
  EXPECT_EQ(back["state"]["numLevel"], 1);
}

TEST(LevelFlow, InterludeEndsInTheFirstFrameAfterMoreThanTwoSeconds) {
  struct Case {
    const std::string& field;
    const char* interlude;
    double frameDt;
    long long framesInInterlude;  // exactly 2.0 s must not be enough
  };
  for (const Case c : {Case{kLoseBall, "Continue", 0.5, 5}, Case{kLoseBall, "Continue", 0.25, 9},
                       Case{kClearLevel, "LevelUp", 0.5, 5}, Case{kClearLevel, "LevelUp", 0.25, 9}}) {
    SCOPED_TRACE(std::string(c.interlude) + " at " + std::to_string(c.frameDt) + " s a frame");
    const auto run = runGame("tap 0.5 0.5\nuntil " + std::string(c.interlude) + " 5\nuntil SampleScene 5\n",
                             startIn(c.field, c.frameDt));
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(sceneFrame(run, "SampleScene") - sceneFrame(run, c.interlude), c.framesInInterlude);
  }
}

TEST(LevelFlow, ClearedLevelGoesThroughLevelUpToTheNextLevel) {
  for (const int level : {1, 7}) {
    SCOPED_TRACE("level " + std::to_string(level));
    const auto run = runGame("tap 0.5 0.5\nuntil LevelUp 5\nframes 1\nsnapshot\nuntil SampleScene 5\nsnapshot\n",
                             startIn(kClearLevel, 1.0 / 60.0, level));
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.scenes(), (std::vector<std::string>{fixture(kClearLevel), "LevelUp", "SampleScene"}));
    const auto bricks = run.events("brick");
    ASSERT_EQ(bricks.size(), 1u);
    EXPECT_EQ(sceneFrame(run, "LevelUp"),
              bricks[0]["frame"].get<long long>());  // no frame lost waiting

    const json interlude = snapshotIn(run, "LevelUp");
    EXPECT_EQ(interlude["state"]["numLevel"], level + 1);
    EXPECT_EQ(interlude["labels"]["LevelLabel"], "Level " + std::to_string(level));
    EXPECT_EQ(interlude["state"]["nextlevel"], false);
    EXPECT_EQ(interlude["state"]["nextlevel2"], true);

    const json next = snapshotIn(run, "SampleScene");
    EXPECT_EQ(next["state"]["numLevel"], level + 1);
    EXPECT_EQ(next["objects"]["obstacle"], bricksInLayout(level + 1));
    EXPECT_EQ(next["state"]["totalScore"], 150);  // the score carries on into the next level
    EXPECT_EQ(next["state"]["lives"], 3);
  }
}

TEST(LevelFlow, LastLevelClearedFinishesTheGameWithoutAnAd) {
  const auto run = runGame(
      "seconds 2\ntap 0.5 0.5\nuntil GameFinished 5\nframes 1\nsnapshot\n"
      "click ContinueButton\nframes 1\nsnapshot\n",
      startIn(kClearLevel, 1.0 / 60.0, 30));
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.scenes(), (std::vector<std::string>{fixture(kClearLevel), "GameFinished", "SampleScene"}));
  std::vector<std::string> ads;
  for (const json& e : run.events("ad")) ads.push_back(e["what"]);
  EXPECT_NE(std::find(ads.begin(), ads.end(), "loaded"), ads.end()) << "the ad should have been ready";
  EXPECT_EQ(std::find(ads.begin(), ads.end(), "shown"), ads.end());

  const json finished = snapshotIn(run, "GameFinished");
  EXPECT_EQ(finished["state"]["numLevel"], 30);
  EXPECT_EQ(finished["state"]["lives"], 3);
  EXPECT_EQ(finished["state"]["totalScore"], 150);
  EXPECT_EQ(finished["state"]["nextlevel"], false);
  EXPECT_EQ(finished["state"]["nextlevel2"], false);
  EXPECT_EQ(finished["state"]["afterContinue"], false);

  // Playing on replays the last level with the score as it stands.
  const json again = snapshotIn(run, "SampleScene");
  EXPECT_EQ(again["state"]["numLevel"], 30);
  EXPECT_EQ(again["state"]["totalScore"], 150);
  EXPECT_EQ(again["objects"]["obstacle"], bricksInLayout(30));
}

TEST(LevelFlow, LastLifeLostResetsTheGameAndKeepsTheScoreUntilTheNextStart) {
  GameFixture game;
  game.frame();
  DataHolder& data = DataHolder::getInstance();
  LevelController::numLevel = 5;
  data.lives = 1;
  data.totalScore = 4350;
  loseBall(game);
  game.frame();

  ASSERT_EQ(game.engine().currentScene(), "GameOver");
  EXPECT_EQ(data.lives, 3);
  EXPECT_EQ(LevelController::numLevel, 1);
  EXPECT_EQ(data.totalScore, 4350);  // still there for the leaderboard
  EXPECT_TRUE(data.scoreGuard);
  EXPECT_FALSE(data.isGameOver);
  EXPECT_FALSE(data.afterContinue);

  const engine::Vec2 playAgain = game.engine().findByName("ContinueButton")->button()->rect.center();
  game.frame({{engine::InputEvent::Kind::PointerDown, playAgain, {}}});
  game.frame({{engine::InputEvent::Kind::PointerUp, {}, {}}});
  game.frame();
  ASSERT_EQ(game.engine().currentScene(), "SampleScene");
  EXPECT_EQ(data.totalScore, 0);
  EXPECT_FALSE(data.scoreGuard);
  EXPECT_EQ(data.lives, 3);
  EXPECT_EQ(static_cast<int>(game.bricks().size()), bricksInLayout(1));
}

// The bricks kept across a lost ball go with the level or the game, also when the ball
// is lost in the very frame it ends: those it saves would otherwise stay, inactive, for
// the rest of the session.
TEST(LevelFlow, BricksSavedAcrossAContinueNeverOutliveTheLevel) {
  struct Case {
    const char* name;
    std::vector<bool DataHolder::*> signals;
    const char* next;
  };
  const Case cases[] = {{"cleared", {&DataHolder::nextlevel}, "LevelUp"},
                        {"game_over", {&DataHolder::isGameOver}, "GameOver"},
                        {"lost_as_cleared", {&DataHolder::continueLevel, &DataHolder::nextlevel}, "LevelUp"},
                        {"lost_as_game_over", {&DataHolder::continueLevel, &DataHolder::isGameOver}, "GameOver"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameFixture game;
    game.frame();
    // What is left standing after a lost ball: bricks marked to outlive scene loads.
    for (engine::GameObject* brick : game.bricks()) game.engine().keepAcrossLoads(*brick);
    for (bool DataHolder::*signal : c.signals) DataHolder::getInstance().*signal = true;
    game.frame();
    ASSERT_EQ(game.engine().currentScene(), c.next);
    EXPECT_TRUE(bricksAnywhere(game).empty());
  }
}

TEST(LevelFlow, ContinueClickDuringAnInterludeChangesNoFlag) {
  GameFixture game("Continue");
  DataHolder& data = DataHolder::getInstance();
  data.lives = 2;
  data.nextlevel2 = true;
  data.afterContinue = true;
  game.frame({}, 0.5);
  std::vector<std::string> loads;
  game.engine().onSceneLoaded = [&](const std::string& scene) { loads.push_back(scene); };

  const auto flags = [&] {
    return std::vector<bool>{data.nextlevel,  data.nextlevel2, data.continueLevel,     data.afterContinue,
                             data.isGameOver, data.scoreGuard, data.interstitialGuard, data.interstitialGuard2};
  };
  const auto before = flags();
  controllerOf(game).onContinueClick();
  EXPECT_EQ(flags(), before);
  EXPECT_EQ(LevelController::numLevel, 1);
  EXPECT_EQ(data.lives, 2);

  game.frame({}, 0.5);
  EXPECT_EQ(loads, std::vector<std::string>{"SampleScene"});
  // The playing scene's own controller still owes the interlude: 2.0 s more, then again.
  game.frames(4, 0.5);
  EXPECT_EQ(loads.size(), 1u);
  game.frame({}, 0.5);
  EXPECT_EQ(loads, (std::vector<std::string>{"SampleScene", "SampleScene"}));
  EXPECT_FALSE(data.nextlevel2);
}

TEST(LevelFlow, LostBallWithNoActiveBrickSavesAnEmptyList) {
  GameFixture game;
  game.frame();
  DataHolder& data = DataHolder::getInstance();
  data._obstacles = {game.ball().ref()};  // left over from an earlier loss
  game.clearBricks();
  loseBall(game);
  game.frame();
  EXPECT_EQ(game.engine().currentScene(), "Continue");
  EXPECT_TRUE(data._obstacles.empty());
}

// A scene whose controller binds all four HUD labels.
class LevelHud : public ::testing::Test {
 protected:
  std::string label(const char* name) { return game.engine().findByName(name)->label()->text; }
  LevelController& controller() { return controllerOf(game); }

  GameFixture game{fixture("game/flow/hud.json")};
  DataHolder& data = DataHolder::getInstance();
};

TEST_F(LevelHud, LevelLabelShowsTheLevelBeforeTheOneBeingPlayed) {
  for (const int level : {1, 12}) {
    LevelController::numLevel = level;
    game.frame();
    EXPECT_EQ(label("LevelLabel"), "Level " + std::to_string(level - 1));
  }
  EXPECT_EQ(label("ContinueLabel"), "x 3");
  EXPECT_EQ(label("LivesLabel"), "3");
  EXPECT_EQ(label("ScoreLabel"), "0");
}

// The labels are written by the frame routine itself; the scene it requests replaces
// them only at the end of the frame, so the routine is run directly here.
TEST_F(LevelHud, LabelsShowTheLastLossBeforeTheReset) {
  game.frame();
  data.lives = 0;
  data.isGameOver = true;
  data.totalScore = 900;
  controller().onFrame();
  EXPECT_EQ(label("ContinueLabel"), "x 0");
  EXPECT_EQ(label("LivesLabel"), "0");
  EXPECT_EQ(label("ScoreLabel"), "900");
  EXPECT_EQ(data.lives, 3);
}

TEST_F(LevelHud, LevelLabelShowsTheClearedLevelInTheFrameOfTheLevelUp) {
  game.frame();
  LevelController::numLevel = 4;
  data.nextlevel = true;
  controller().onFrame();
  EXPECT_EQ(LevelController::numLevel, 5);
  EXPECT_EQ(label("LevelLabel"), "Level 4");
}
