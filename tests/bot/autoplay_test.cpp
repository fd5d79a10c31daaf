// The autoplay bot plays through the same input path as a person: from the menu it
// presses Play and clears the first level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/game_harness.h"

using nlohmann::json;
using testing_support::headlessOptions;
using testing_support::runGame;

TEST(Autoplay, PressesPlayAndClearsTheFirstLevel) {
  const auto run = runGame("autoplay on\nuntil LevelUp 600\nsnapshot\n", headlessOptions("Menu"));
  ASSERT_EQ(run.exitCode, 0);
  const auto scenes = run.scenes();
  ASSERT_GE(scenes.size(), 3u);
  EXPECT_EQ(scenes[0], "Menu");
  EXPECT_EQ(scenes[1], "SampleScene");
  EXPECT_EQ(scenes.back(), "LevelUp");
  EXPECT_EQ(run.lastState()["state"]["numLevel"], 2);
  EXPECT_GT(run.lastState()["state"]["totalScore"].get<long long>(), 0);
  for (const json& e : run.events("log")) EXPECT_NE(e["level"], "error") << e["text"];
}
