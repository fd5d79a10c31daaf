// Watching a run: headless, the run plays through and the trace ends with its score;
// in a window, a viewer who taps the field and presses keys all the while reaches only
// the bar, and the run ends as it was played; a run from another build, a missing file
// or a script that is not a replay is refused with one message.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/watching.h"
#include "support/files.h"
#include "support/game_harness.h"
#include "support/window_only_media.h"

using testing_support::fixture;
using testing_support::GameRun;
using testing_support::headlessOptions;
using testing_support::readFile;
using testing_support::runGame;
using testing_support::scratchDir;

namespace {

// The fixture's daily game of 2026-12-25, from the menu to game over.
Options dailyGame() {
  Options options = headlessOptions("Menu");
  options.daily = "2026-12-25";
  return options;
}
GameRun playDailyGame(const Options& options) {
  return runGame(readFile(fixture("server/daily_to_game_over.txt")), options);
}

// A window whose viewer taps the middle of the field and holds the left half on every
// frame, after a while presses 4 (four game frames a shown one), and Escape once the
// run is over.
class RestlessViewer final : public engine::Presenter {
 public:
  RestlessViewer(int& shown, int leaveAfter) : shown_(shown), leaveAfter_(leaveAfter) {}
  void pollInput(const engine::InputEvents&, engine::InputEvents& out) override {
    using Kind = engine::InputEvent::Kind;
    ++polls_;
    out.push_back({polls_ % 2 ? Kind::PointerDown : Kind::PointerUp, {180, 700}, {}});
    out.push_back({Kind::KeyDown, {}, "Left"});
    if (polls_ == 600) out.push_back({Kind::KeyDown, {}, "4"});
    if (polls_ > leaveAfter_) out.push_back({Kind::KeyDown, {}, "Escape"});
  }
  bool present(const engine::DrawFrame&) override {
    ++shown_;
    return true;
  }
  bool screenshot(const engine::DrawFrame&, const std::string&, std::string& error) override {
    error = "no pictures here";
    return false;
  }

 private:
  int& shown_;
  int leaveAfter_;
  int polls_ = 0;
};

class ViewerWindow final : public testing_support::WindowOnlyMedia {
 public:
  explicit ViewerWindow(int leaveAfter) : leaveAfter_(leaveAfter) {}
  int shown = 0;
  GameWindow openWindow(const engine::RenderConfig&, std::string&) override {
    return {std::make_unique<RestlessViewer>(shown, leaveAfter_),
            std::make_unique<testing_support::SixtiethClock>(),
            true,
            {},
            {}};
  }

 private:
  int leaveAfter_;
};

}  // namespace

TEST(Watch, AWatchedRunPlaysThroughAndTheTraceEndsWithItsScore) {
  const std::string dir = scratchDir();
  Options options = dailyGame();
  options.record = dir + "/run.replay";
  const GameRun played = playDailyGame(options);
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

TEST(Watch, InAWindowTheViewersInputReachesOnlyTheBar) {
  const std::string dir = scratchDir();
  Options options = dailyGame();
  options.record = dir + "/run.replay";
  const GameRun played = playDailyGame(options);
  ASSERT_EQ(played.exitCode, 0);
  const auto bricks = played.events("brick");
  ASSERT_FALSE(bricks.empty());

  const int frames = played.trace.back()["frames"].get<int>();
  ViewerWindow window(frames + 20);
  Options watch;
  watch.watch = options.record;
  watch.trace = dir + "/watched.jsonl";
  watch.assetsDir = testing_support::gameAssetsDir();
  testing_support::resetProcessState();
  ASSERT_EQ(App(watch, &window).run(), 0);
  std::vector<nlohmann::json> trace;
  std::ifstream in(watch.trace);
  for (std::string line; std::getline(in, line);) trace.push_back(nlohmann::json::parse(line));
  std::vector<nlohmann::json> again;
  for (const auto& e : trace)
    if (e["event"] == "brick") again.push_back(e);
  ASSERT_EQ(again.size(), bricks.size()) << "the viewer's taps and keys changed the game";
  EXPECT_EQ(again.back(), bricks.back());
  ASSERT_GE(trace.size(), 2u);
  EXPECT_EQ(trace[trace.size() - 2]["score"], bricks.back()["score"]);
  // 600 frames at 1x, the rest at 4x, then the last frame held until the viewer left.
  const int shownWhilePlaying = 600 + (frames - 600) / 4;
  EXPECT_GT(window.shown, shownWhilePlaying - 10);
  EXPECT_LT(window.shown, shownWhilePlaying + 40);
}

TEST(Watch, KeptGamesAreWatchedBestFirst) {
  const std::string dir = scratchDir();
  const std::string kept = dir + "/replays";
  std::filesystem::create_directories(kept);
  for (const char* name :
       {"20261224-100000-000-score-900.replay", "20261225-090000-000-score-4500.replay",
        "20261225-100000-000-score-450.replay", "20261225-110000-000-score-4500.replay", "notes.txt"})
    std::ofstream(kept + "/" + name) << "x";
  const auto order = keptRunsBestFirst(kept);
  ASSERT_EQ(order.size(), 4u);
  EXPECT_TRUE(order[0].ends_with("110000-000-score-4500.replay")) << "the newer of two equal scores first";
  EXPECT_TRUE(order[1].ends_with("090000-000-score-4500.replay"));
  EXPECT_TRUE(order[3].ends_with("score-450.replay"));
  EXPECT_EQ(keptRunRank("best"), 1u);
  EXPECT_EQ(keptRunRank("best:3"), 3u);
  EXPECT_FALSE(keptRunRank("best:0"));
  EXPECT_FALSE(keptRunRank("best:x"));
  EXPECT_EQ(watchedRunOwner(order[0]), "your game of 4500 points");
  EXPECT_EQ(watchedRunOwner("http://127.0.0.1:8080/v1/daily/2026-12-25/players/o%27Brien/replay"), "o'Brien's run");

  // A game played and kept plays again from --watch best; asking past the kept ones says so.
  Options options = dailyGame();
  options.prefs = dir + "/play/settings.json";
  const GameRun played = playDailyGame(options);
  ASSERT_EQ(played.exitCode, 0);
  Options watch;
  watch.watch = "best";
  watch.prefs = options.prefs;
  const GameRun watched = runGame("", watch);
  ASSERT_EQ(watched.exitCode, 0);
  EXPECT_EQ(watched.trace[watched.trace.size() - 2]["score"], played.events("brick").back()["score"]);
  watch.watch = "best:2";
  EXPECT_EQ(runGame("", watch).exitCode, 1);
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
