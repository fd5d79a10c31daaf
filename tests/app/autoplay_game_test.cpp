// The bot plays whole games from the title screen, unattended, through every
// transition of the flow.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "support/game_harness.h"

using testing_support::headlessOptions;
using testing_support::runGame;

namespace {

// Checks the order of scenes a game passes through and returns the last one.
std::string checkFlow(const std::vector<std::string>& scenes) {
  EXPECT_FALSE(scenes.empty());
  if (scenes.empty()) return "";
  EXPECT_EQ(scenes.front(), "Menu");
  for (std::size_t i = 1; i < scenes.size(); ++i) {
    const std::string& from = scenes[i - 1];
    const std::string& to = scenes[i];
    const bool ok =
        (from == "Menu" && to == "SampleScene") ||
        (from == "SampleScene" && (to == "Continue" || to == "LevelUp" || to == "GameOver" || to == "GameFinished")) ||
        ((from == "Continue" || from == "LevelUp") && to == "SampleScene");
    EXPECT_TRUE(ok) << "unexpected transition " << from << " -> " << to << " at " << i;
  }
  return scenes.back();
}

}  // namespace

TEST(AutoplayGame, PlaysFromTheMenuToTheEndOfAGame) {
  // Today seed 3 loses its last life at level 6 and seed 15 clears all thirty levels;
  // either ending is a whole game.
  for (std::uint64_t seed : {3u, 15u}) {
    Options options = headlessOptions("Menu");
    options.seed = seed;
    options.autoplay = true;
    options.demoReport = true;      // stops the run at game over or the end
    options.maxFrames = 3'000'000;  // a game that stalls fails here instead of hanging
    const auto run = runGame("", options);
    ASSERT_EQ(run.exitCode, 0);
    const std::string last = checkFlow(run.scenes());
    EXPECT_TRUE(last == "GameOver" || last == "GameFinished") << last;
    int levelsCleared = 0;
    for (const auto& s : run.scenes()) levelsCleared += s == "LevelUp";
    EXPECT_GE(levelsCleared, 1) << "the bot should clear at least the first level";
    if (last == "GameFinished") {
      EXPECT_EQ(levelsCleared, 29);
    }
    for (const auto& log : run.events("log")) EXPECT_NE(log["level"], "error") << log.dump();
    EXPECT_EQ(run.events("end").back()["reason"], "quit");
  }
}
