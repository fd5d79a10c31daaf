// The process-wide game state: what a new process starts from, and that scene loads
// neither replace nor reset it.
#include <gtest/gtest.h>

#include "state/data_holder.h"
#include "state/level_controller.h"
#include "support/game_fixture.h"
#include "support/game_harness.h"

using testing_support::GameFixture;
using testing_support::headlessOptions;
using testing_support::runGame;

TEST(GameState, FreshProcessStartsAtLevelOneWithThreeLivesAndNoSignals) {
  // The state lives in a singleton and in static members, so values set by a test run earlier in
  // the same process would still be there. The reset has to come before any of the reads below.
  testing_support::resetProcessState();
  const DataHolder& d = DataHolder::getInstance();
  EXPECT_EQ(d.lives, 3);
  EXPECT_EQ(d.totalScore, 0);
  EXPECT_TRUE(d.adsGuard);
  EXPECT_EQ(d.forceAddToBall.x, 0.0f);
  EXPECT_EQ(d.forceAddToBall.y, 0.0f);
  EXPECT_EQ(d.leftX, 0.0f);
  EXPECT_EQ(d.rightX, 0.0f);
  EXPECT_EQ(d.itemPaddleCount, 0);
  EXPECT_TRUE(d._obstacles.empty());
  EXPECT_EQ(d.interstitial, nullptr);
  EXPECT_EQ(LevelController::numLevel, 1);
  EXPECT_EQ(LevelController::lastLevel, 30);
  // The flags are copied here, so the table must be built after the reset. Each is paired with its
  // name so that a failure says which one was raised; adsGuard is checked apart because it starts
  // out true.
  const std::pair<const char*, bool> signals[] = {
      {"nextlevel", d.nextlevel},
      {"nextlevel2", d.nextlevel2},
      {"continueLevel", d.continueLevel},
      {"afterContinue", d.afterContinue},
      {"isGameOver", d.isGameOver},
      {"scoreGuard", d.scoreGuard},
      {"itemPaddleEvent", d.itemPaddleEvent},
      {"itemThroughBall", d.itemThroughBall},
      {"itemFireBall", d.itemFireBall},
      {"interstitialGuard", d.interstitialGuard},
      {"interstitialGuard2", d.interstitialGuard2},
  };
  for (const auto& [name, raised] : signals) EXPECT_FALSE(raised) << name;
}

// The trace reports the same starting state, before the first frame has run anything.
TEST(GameState, FirstSnapshotOfARunShowsTheStartingState) {
  const auto run = runGame("snapshot\n", headlessOptions());
  ASSERT_EQ(run.exitCode, 0);
  const auto state = run.lastState()["state"];
  EXPECT_EQ(state["lives"], 3);
  EXPECT_EQ(state["totalScore"], 0);
  EXPECT_EQ(state["adsGuard"], true);
  EXPECT_EQ(state["numLevel"], 1);
  EXPECT_EQ(state["lastLevel"], 30);
  EXPECT_EQ(state["forceAddToBall"], nlohmann::json::array({0.0, 0.0}));
  // These strings are looked up as keys of the trace's state object, so each must match the
  // spelling the trace writes.
  for (const char* signal : {"nextlevel", "nextlevel2", "continueLevel", "afterContinue", "isGameOver", "scoreGuard",
                             "itemThroughBall", "itemFireBall", "interstitialGuard", "interstitialGuard2"})
    EXPECT_EQ(state[signal], false) << signal;
}

TEST(GameState, SameObjectWithItsFieldsAcrossSceneLoads) {
  GameFixture game;
  game.frame();
  // A reference, not a copy: comparing a field of `after` with the same field of `before` would
  // prove nothing once both are one object, so the checks below use literal values.
  DataHolder& before = DataHolder::getInstance();
  // Every value set here differs from the fresh start, such as 2 lives against 3 and a paddle
  // count of -1 against 0, so a reset during a load would show.
  before.lives = 2;
  before.totalScore = 4350;
  before.forceAddToBall = {0.6f, 0.8f};
  before.interstitialGuard2 = true;
  before.itemPaddleCount = -1;
  // Nothing is set again between the two passes, so the second one checks values that have come
  // through both loads.
  for (const char* scene : {"LevelUp", "Continue"}) {
    game.engine().loadScene(scene);
    game.frame();
    game.frame();  // the new scene's controller has had a frame too
    ASSERT_EQ(game.engine().currentScene(), scene);
    DataHolder& after = DataHolder::getInstance();
    EXPECT_EQ(&after, &before) << scene;
    EXPECT_EQ(after.lives, 2) << scene;
    EXPECT_EQ(after.totalScore, 4350) << scene;
    EXPECT_FLOAT_EQ(after.forceAddToBall.x, 0.6f) << scene;
    EXPECT_FLOAT_EQ(after.forceAddToBall.y, 0.8f) << scene;
    EXPECT_TRUE(after.interstitialGuard2) << scene;
    EXPECT_EQ(after.itemPaddleCount, -1) << scene;
  }
}
