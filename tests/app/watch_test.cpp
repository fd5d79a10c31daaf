// Watching a run headless: the run plays through and the trace ends with its score;
// a run from another build, a missing file or a script that is not a replay is refused
// with one message.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/game_harness.h"

using testing_support::fixture;
using testing_support::GameRun;
using testing_support::headlessOptions;
using testing_support::runGame;
using testing_support::scratchDir;

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(Watch, AWatchedRunPlaysThroughAndTheTraceEndsWithItsScore) {
  const std::string dir = scratchDir();
  Options options = headlessOptions("Menu");
  options.daily = "2026-12-25";
  options.record = dir + "/run.replay";
  const GameRun played = runGame(readFile(fixture("server/daily_to_game_over.txt")), options);
  ASSERT_EQ(played.exitCode, 0);
  ASSERT_EQ(played.scenes().back(), "GameOver");
  const auto bricks = played.events("brick");
  ASSERT_FALSE(bricks.empty());

  Options watch;
  watch.watch = options.record;
  const GameRun watched = runGame("", watch);
  ASSERT_EQ(watched.exitCode, 0);
  ASSERT_GE(watched.trace.size(), 2u);
  const auto& last = watched.trace[watched.trace.size() - 2];
  EXPECT_EQ(last["event"], "watched");
  EXPECT_EQ(last["score"], bricks.back()["score"]);
  EXPECT_EQ(watched.events("brick").size(), bricks.size());
}

TEST(Watch, WhatCannotBeWatchedIsRefused) {
  const std::string dir = scratchDir();
  std::ofstream(dir + "/other.replay") << "build brickfall-0.0-elsewhere\nseed 1\nscene Menu\nframes 10\n";
  std::ofstream(dir + "/script.txt") << "frames 10\n";
  struct Case {
    const char* name;
    std::string watch;
    int exitCode;
  };
  for (const Case& c : {Case{"other_build", dir + "/other.replay", 2}, Case{"missing", dir + "/none.replay", 1},
                        Case{"not_a_replay", dir + "/script.txt", 2}}) {
    Options watch;
    watch.watch = c.watch;
    EXPECT_EQ(runGame("", watch).exitCode, c.exitCode) << c.name;
  }
}
