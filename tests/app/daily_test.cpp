// The daily run: every game of one date meets the same bricks, power-ups and layouts,
// whether it starts from the command line or from the menu after other play, and
// another date's does not; a daily game's replay carries its day and plays back to the
// same score; the day's board and Share follow its end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "state/daily_run.h"
#include "support/files.h"
#include "support/game_harness.h"
#include "support/window_only_media.h"

using testing_support::GameRun;
using testing_support::headlessOptions;
using testing_support::readFile;
using testing_support::runGame;
using testing_support::scratchDir;

namespace fs = std::filesystem;

namespace {

// Each level's bricks as the level starts: where they stand, what they look like, how
// many hits they take and which power-up each one drops.
std::vector<nlohmann::json> levelStarts(const GameRun& run) {
  std::vector<nlohmann::json> out;
  for (const auto& state : run.states()) out.push_back(state["bricks"]);
  return out;
}

// Plays level 1 to its end with the strong bot, and level 2 up to its start.
constexpr const char* kTwoLevelStarts = R"(snapshot
tap 0.5 0.5
autoplay on
until LevelUp 900
until SampleScene 10
frames 2
snapshot
)";

GameRun dailyFromTheCommandLine(const std::string& date) {
  Options options = headlessOptions("Menu");
  options.daily = date;
  options.autoplay = false;
  return runGame(kTwoLevelStarts, options);
}

// A page's window: the script's input as it comes, and a Quit that goes back to the menu.
class PageWindow final : public testing_support::WindowOnlyMedia {
 public:
  GameWindow openWindow(const engine::RenderConfig&, std::string&) override {
    return {std::make_unique<Screen>(), std::make_unique<testing_support::SixtiethClock>(), false, {}, {}};
  }

 private:
  struct Screen final : engine::Presenter {
    void pollInput(const engine::InputEvents& scripted, engine::InputEvents& out) override {
      out.insert(out.end(), scripted.begin(), scripted.end());
    }
    bool present(const engine::DrawFrame&) override { return true; }
    bool screenshot(const engine::DrawFrame&, const std::string&, std::string& error) override {
      error = "none";
      return false;
    }
  };
};

}  // namespace

TEST(Daily, QuittingTheEndScreenOfAPageEndsTheDailyGame) {
  const std::string dir = scratchDir();
  PageWindow page;
  Options options;
  options.today = "2026-12-25";
  options.prefs = dir + "/settings.json";
  options.trace = dir + "/trace.jsonl";
  options.assetsDir = testing_support::gameAssetsDir();
  testing_support::resetProcessState();
  App app(options, &page);
  app.setScriptText(std::string("click DailyButton\nframes 2\n") +
                        readFile(testing_support::fixture("server/lose_three_balls.txt")) +
                        "snapshot\nclick QuitButton\nframes 2\nsnapshot\n",
                    "quit.txt");
  ASSERT_EQ(app.run(), 0);
  std::vector<nlohmann::json> states;
  std::ifstream in(options.trace);
  for (std::string line; std::getline(in, line);)
    if (const auto e = nlohmann::json::parse(line); e["event"] == "state") states.push_back(e);
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0]["scene"], "GameOver");
  EXPECT_EQ(states[0]["daily"], "2026-12-25");
  EXPECT_EQ(states[1]["scene"], "Menu");
  EXPECT_FALSE(states[1].contains("daily")) << "the menu's leaderboard would be the day's board";
}

TEST(Daily, TheSeedIsTheDatesAlone) {
  EXPECT_EQ(dailySeed("2026-12-25"), dailySeed(std::string("2026-12-25")));
  EXPECT_NE(dailySeed("2026-12-25"), dailySeed("2026-12-26"));
  for (const char* good : {"2026-12-25", "2024-02-29", "2000-01-01"}) EXPECT_TRUE(isDailyDate(good)) << good;
  for (const char* bad : {"2026-13-01", "2025-02-29", "2026-12-32", "26-12-25", "2026-1-05", "2026-12-25x", ""})
    EXPECT_FALSE(isDailyDate(bad)) << bad;
  EXPECT_EQ(utcDate(*utcMidnight("2026-12-25") + 86399), "2026-12-25");
  EXPECT_EQ(utcDate(*utcMidnight("2026-12-25") + 86400), "2026-12-26");
  EXPECT_EQ(dailyShareText("2026-12-25", 7, 9450), "Brickfall daily 2026-12-25: level 7, 9 450 points");
}

TEST(Daily, EveryGameOfADateMeetsTheSameBricksAndDropsAndAnotherDateDoesNot) {
  const GameRun first = dailyFromTheCommandLine("2026-12-25");
  ASSERT_EQ(first.exitCode, 0);
  const auto starts = levelStarts(first);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(first.states().front()["daily"], "2026-12-25");

  // From the menu, after part of an ordinary game and with another session seed.
  Options options = headlessOptions("Menu");
  options.seed = 77;
  options.today = "2026-12-25";
  const GameRun fromMenu = runGame(std::string(R"(click PlayButton
tap 0.5 0.5
autoplay on
seconds 20
autoplay off
key Escape
frames 2
click MenuButton
frames 2
click DailyButton
frames 2
)") + kTwoLevelStarts,
                                   options);
  ASSERT_EQ(fromMenu.exitCode, 0);
  EXPECT_EQ(levelStarts(fromMenu), starts);
  EXPECT_EQ(fromMenu.states().back()["daily"], "2026-12-25");

  const auto otherDay = levelStarts(dailyFromTheCommandLine("2026-12-26"));
  ASSERT_EQ(otherDay.size(), 2u);
  EXPECT_NE(otherDay[0], starts[0]);
  EXPECT_NE(otherDay[1], starts[1]);
}

TEST(Daily, AGameFromTheMenuIsKeptWithItsDayAndPlaysBackToItsScore) {
  const std::string dir = scratchDir();
  Options options = headlessOptions("Menu");
  options.seed = 5;
  options.today = "2026-12-25";
  options.prefs = dir + "/data/settings.json";
  const GameRun played = runGame(R"(click DailyButton
frames 2
tap 0.5 0.5
autoplay on
seconds 30
autoplay off
hold left
until Continue 60
release
until SampleScene 10
tap 0.5 0.5
hold left
until Continue 60
release
until SampleScene 10
tap 0.5 0.5
hold left
until GameOver 60
release
seconds 1
click ShareButton
frames 2
quit
)",
                                 options);
  ASSERT_EQ(played.exitCode, 0);
  const auto bricks = played.events("brick");
  ASSERT_FALSE(bricks.empty());
  const std::int64_t score = bricks.back()["score"];
  const auto shared = played.events("share");
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared[0]["text"], dailyShareText("2026-12-25", 1, score));

  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(dir + "/data/replays")) kept.push_back(entry.path());
  ASSERT_EQ(kept.size(), 1u);
  const std::string replay = readFile(kept[0].string());
  EXPECT_NE(replay.find("\nseed 5\ntoday 2026-12-25\nscene Menu\n"), std::string::npos) << replay.substr(0, 400);

  const GameRun again = runGame(replay, {});
  ASSERT_EQ(again.exitCode, 0);
  ASSERT_FALSE(again.events("brick").empty());
  EXPECT_EQ(again.events("brick").back()["score"], score);
  EXPECT_EQ(again.events("brick").size(), bricks.size());
  EXPECT_EQ(again.scenes().back(), "GameOver");

  // The day's line on the menu reads the device's board of that date.
  Options menu = headlessOptions("Menu");
  menu.today = "2026-12-25";
  menu.prefs = options.prefs;
  const GameRun later = runGame("seconds 1\nsnapshot\n", menu);
  EXPECT_EQ(later.lastState()["labels"]["DailyText"], "Daily 2026-12-25: best today " + std::to_string(score));
}
