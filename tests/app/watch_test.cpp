// Watching a run: headless, the run plays through and the trace ends with its score;
// in a window, a viewer who taps the field and presses keys all the while reaches only
// the bar, and the run ends as it was played; a run from another build, a missing file
// or a script that is not a replay is refused with one message.
#include <gtest/gtest.h>

#include <algorithm>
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
// frame, after a while presses 4 (four game frames a shown one), Escape (Leave) once the
// run is over, and then closes the window.
class RestlessViewer final : public engine::Presenter {
 public:
  RestlessViewer(int& shown, int leaveAfter) : shown_(shown), leaveAfter_(leaveAfter) {}
  void pollInput(const engine::InputEvents&, engine::InputEvents& out) override {
    using Kind = engine::InputEvent::Kind;
    ++polls_;
    out.push_back({polls_ % 2 ? Kind::PointerDown : Kind::PointerUp, {180, 700}, {}});
    out.push_back({Kind::KeyDown, {}, "Left"});
    if (polls_ == 600) out.push_back({Kind::KeyDown, {}, "4"});
    if (polls_ == leaveAfter_) out.push_back({Kind::KeyDown, {}, "Escape"});
    if (polls_ > leaveAfter_ + 10) out.push_back({Kind::QuitRequested, {}, {}});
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

  // 600 frames at 1x, the rest at 4x.
  const int frames = played.trace.back()["frames"].get<int>();
  const int shownWhilePlaying = 600 + (frames - 600) / 4;
  ViewerWindow window(shownWhilePlaying + 20);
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
  const auto watched = std::find_if(trace.begin(), trace.end(), [](const auto& e) { return e["event"] == "watched"; });
  ASSERT_NE(watched, trace.end());
  EXPECT_EQ((*watched)["score"], bricks.back()["score"]);
  // The last frame held until the viewer left, then ten frames of the menu.
  EXPECT_GT(window.shown, shownWhilePlaying - 10);
  EXPECT_LT(window.shown, shownWhilePlaying + 40);
  EXPECT_EQ(trace.back()["reason"], "quit");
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

namespace {

// The player's side of a run in the headless loop: scripted input, frame by frame, with
// runs watched from inside it as a tap on a board's row would ask for them.
class PlayerRun {
 public:
  explicit PlayerRun(Options options, App::ArrivingFiles arriving = {}) {
    testing_support::resetProcessState();
    dir_ = scratchDir();
    if (options.prefs.empty()) options.prefs = dir_ + "/settings.json";
    options.trace = dir_ + "/trace.jsonl";
    options.headless = true;
    options.assetsDir = testing_support::gameAssetsDir();
    app_ = std::make_unique<App>(options);
    app_->awaitArrivingFiles(std::move(arriving));
    begun_ = !app_->begin().has_value();
  }
  bool begun() const { return begun_; }
  App& app() { return *app_; }
  // The state event now, compared by its content.
  nlohmann::json state() const { return app_->state(); }
  // Plays `script` (script commands) on the run; empty when it played through.
  std::string play(const std::string& script) {
    engine::headless::Script s;
    std::string error;
    if (!s.parse(script, "test-script", error) || s.run(*app_, error) != 0) return error;
    return {};
  }
  // Frames with no input until the watched run has played to its end, at most `limit`.
  bool playWatchedRunOut(int limit = 100000) {
    for (int i = 0; i < limit; ++i) {
      const auto watching = state()["watching"];
      if (watching.is_object() && watching.value("over", false)) return true;
      app_->runFrame({});
    }
    return false;
  }
  // The trace so far (it is written line by line only in a window: the run is ended first).
  std::vector<nlohmann::json> endAndReadTrace() {
    app_->end();
    app_.reset();
    std::vector<nlohmann::json> trace;
    std::ifstream in(dir_ + "/trace.jsonl");
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) trace.push_back(nlohmann::json::parse(line));
    return trace;
  }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::unique_ptr<App> app_;
  bool begun_ = false;
};

// The day's fixture game recorded to a replay in `dir`: its file, score and frames.
struct RecordedRun {
  std::string file;
  std::int64_t score = 0;
  long long frames = 0;
};
RecordedRun recordDailyGame(const std::string& dir) {
  Options options = dailyGame();
  options.record = dir + "/run.replay";
  const GameRun played = playDailyGame(options);
  RecordedRun run{options.record};
  if (played.exitCode != 0 || played.events("brick").empty()) return run;
  run.score = played.events("brick").back()["score"].get<std::int64_t>();
  run.frames = played.trace.back()["frames"].get<long long>();
  return run;
}

}  // namespace

TEST(Watch, ARunWatchedFromInsideAGameLeavesThePlayersGameAsItWas) {
  const RecordedRun recorded = recordDailyGame(scratchDir());
  ASSERT_GT(recorded.score, 0);
  // The bot plays the player's game; the same game again without watching says where
  // it must be 1200 frames in.
  Options options = headlessOptions("SampleScene");
  options.autoplay = true;
  options.seed = 5;
  nlohmann::json expected;
  {
    PlayerRun plain(options);
    ASSERT_TRUE(plain.begun());
    ASSERT_EQ(plain.play("frames 1200\n"), "");
    expected = plain.state();
    ASSERT_GT(expected["state"]["totalScore"].get<int>(), 0) << "the bot broke no brick: the test shows nothing";
  }

  PlayerRun run(options);
  ASSERT_TRUE(run.begun());
  ASSERT_EQ(run.play("frames 600\n"), "");
  const nlohmann::json before = run.state();
  run.app().startWatching(recorded.file);
  // The viewer pauses, speeds up, skips a level and taps and holds the field all along:
  // only the bar hears it.
  ASSERT_EQ(run.play("frames 1\nexpect watching.speed == 1\nhold left\nframes 100\nkey P\nframes 50\n"
                     "expect watching.paused == true\nkey P\ninput focus-lost\nframes 1\n"
                     "expect watching.paused == true\ninput focus-gained\nkey P\nkey 2\ntap 0.5 0.5\nframes 100\n"
                     // Without input the controls go, and leave the paddle's line; a tap on
                     // 1x only brings them back.
                     "frames 200\nexpect watching.controls == false\ntap 0.23 0.975\n"
                     "expect watching.controls == true\nexpect watching.speed == 2\n"
                     "key 4\nkey N\nframes 20\nkey Right\n"),
            "");
  ASSERT_TRUE(run.playWatchedRunOut());
  EXPECT_EQ(run.state()["scene"], "GameOver");
  run.app().runFrame({{engine::InputEvent::Kind::KeyDown, {}, "Escape"}});
  EXPECT_EQ(run.state(), before) << "Leave did not come back to the game as it was";
  ASSERT_EQ(run.play("frames 600\n"), "");
  EXPECT_EQ(run.state(), expected) << "the player's game went on otherwise than it would have";
  const auto trace = run.endAndReadTrace();
  const auto watched = std::find_if(trace.begin(), trace.end(), [](const auto& e) { return e["event"] == "watched"; });
  ASSERT_NE(watched, trace.end());
  EXPECT_EQ((*watched)["score"], recorded.score);
  EXPECT_EQ((*watched)["frames"], recorded.frames);
  // The watched game over is nobody's here: nothing of it is kept on the device.
  EXPECT_FALSE(std::filesystem::exists(run.dir() + "/replays")) << "the watched game was kept as the player's";
}

TEST(Watch, FromTheMenuARunEndsWithItsScoreAndLeaveComesBackToTheMenuAsItWas) {
  const RecordedRun recorded = recordDailyGame(scratchDir());
  ASSERT_GT(recorded.score, 0);
  PlayerRun run(headlessOptions("Menu"));
  ASSERT_TRUE(run.begun());
  // The viewer has switched the sound off: the watched run stays silent too.
  ASSERT_EQ(run.play("click SoundButton\nframes 10\n"), "");
  ASSERT_EQ(run.state()["buttons"]["SoundButton"], "Sound: off");
  const nlohmann::json before = run.state();
  run.app().startWatching(recorded.file);
  ASSERT_TRUE(run.playWatchedRunOut());
  EXPECT_EQ(run.state()["scene"], "GameOver");
  EXPECT_EQ(run.state()["state"]["totalScore"], recorded.score);
  ASSERT_EQ(run.play("key Escape\nframes 1\n"), "");
  EXPECT_EQ(run.state(), before);
  // The watched game over leaves nothing behind: Play starts a fresh game of the player's.
  ASSERT_EQ(run.play("click PlayButton\nframes 2\nexpect scene == SampleScene\nexpect state.totalScore == 0\n"
                     "expect state.lives == 3\nexpect state.isGameOver == false\nexpect daily == null\n"),
            "");
  const auto trace = run.endAndReadTrace();
  EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                          [](const auto& e) { return e["event"] == "sound" && e["name"] != "button_press"; }),
            0);
}

// On the page some files come after the first frame: a run to watch begins only once
// they are in, so that it never waits for one where its recording did not.
TEST(Watch, ARunToWatchBeginsOnceEveryFileIsIn) {
  const RecordedRun recorded = recordDailyGame(scratchDir());
  ASSERT_GT(recorded.score, 0);
  bool allIn = false;
  PlayerRun run(headlessOptions("Menu"), {[&allIn](const std::string&) { return allIn; }, [&allIn] { return allIn; }});
  ASSERT_TRUE(run.begun());
  run.app().startWatching(recorded.file);
  ASSERT_EQ(run.play("frames 30\n"), "");
  EXPECT_TRUE(run.state()["watching"].is_null()) << "the run began before the files were in";
  allIn = true;
  ASSERT_TRUE(run.playWatchedRunOut());
  EXPECT_EQ(run.state()["state"]["totalScore"], recorded.score);
}

TEST(Watch, WhatCannotBeWatchedFromTheMenuIsShownAndTheFirstTapOnlyDismissesIt) {
  const std::string dir = scratchDir();
  std::ofstream(dir + "/other.replay") << "build brickfall-0.0-elsewhere\nseed 1\nscene Menu\nframes 10\n";
  std::ofstream(dir + "/script.txt") << "frames 10\n";
  std::ofstream(dir + "/broken.replay") << "build "
                                        << "x\nframes many\n";
  struct Case {
    std::string run;
    std::string said;
  };
  for (const Case& c :
       {Case{dir + "/other.replay", "recorded by build brickfall-0.0-elsewhere"},
        Case{dir + "/none.replay", "cannot read the run to watch"}, Case{dir + "/script.txt", "is not a replay"},
        Case{dir + "/broken.replay", "broken.replay:2: frames takes a whole number"}}) {
    PlayerRun run(headlessOptions("Menu"));
    ASSERT_TRUE(run.begun());
    ASSERT_EQ(run.play("frames 5\n"), "");
    run.app().startWatching(c.run);
    ASSERT_EQ(run.play("frames 1\nexpect scene == Menu\n"), "") << c.run;
    const auto refused = run.state()["watching"]["refused"];
    ASSERT_TRUE(refused.is_string()) << c.run;
    EXPECT_NE(refused.get<std::string>().find(c.said), std::string::npos) << refused;
    // The tap on Play that dismisses the notice presses nothing; the next one plays.
    ASSERT_EQ(run.play("click PlayButton\nframes 2\nexpect scene == Menu\nclick PlayButton\nframes 2\n"
                       "expect scene == SampleScene\n"),
              "")
        << c.run;
    EXPECT_TRUE(run.state()["watching"].is_null());
  }
}
