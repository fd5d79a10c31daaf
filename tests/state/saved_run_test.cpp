// A run taken up again: saved as a level starts after a level-up, offered on the menu
// as "Resume level N", started exactly as that level began, and gone after game over,
// at the end of the game and with a new game. A saved run that does not read is
// ignored with one warning.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "play/level_layouts.h"
#include "support/game_harness.h"

using nlohmann::json;
using testing_support::fixture;
using testing_support::GameRun;
using testing_support::headlessOptions;
using testing_support::runGame;
using testing_support::scratchDir;

namespace {

json readSettings(const std::string& path) {
  std::ifstream in(path);
  return in ? json::parse(in) : json::object();
}

json savedRun(const std::string& settingsPath) {
  json run = json::object();
  const json all = readSettings(settingsPath);
  for (auto& [key, value] : all.items())
    if (key.starts_with("run")) run[key] = value;
  return run;
}

int bricksInLayout(int level) {
  int n = 0;
  for (int c = -5; c <= 5; ++c)
    for (int r = 0; r < kLayoutRows; ++r) n += layoutCell(level, c, r) != '.';
  return n;
}

std::vector<std::string> warnings(const GameRun& run) {
  std::vector<std::string> out;
  for (const json& e : run.events("log"))
    if (e["level"] == "warning") out.push_back(e["text"]);
  return out;
}

// A game in its own settings file, started anew from the menu each time.
class SavedRuns : public ::testing::Test {
 protected:
  Options menu() const {
    Options o = headlessOptions("Menu");
    o.prefs = settings;
    return o;
  }
  void writeSettings(const std::string& text) const { std::ofstream(settings) << text; }

  const std::string settings = scratchDir() + "/settings.json";
};

}  // namespace

TEST_F(SavedRuns, QuitDuringLevel3AndResumeAtItsStart) {
  // Level 2 cleared with its one brick; level 3 played a while by the bot, a ball
  // lost, then the game is quit.
  Options level2 = headlessOptions(fixture("game/flow/clear_level.json"));
  level2.level = 2;
  level2.prefs = settings;
  const GameRun played = runGame(
      "tap 0.5 0.5\nuntil SampleScene 10\nautoplay on\nseconds 10\nautoplay off\nhold left\nuntil Continue 60\n"
      "release\nuntil SampleScene 5\nsnapshot\nquit\n",
      level2);
  ASSERT_EQ(played.exitCode, 0);
  const json quitAt = played.lastState()["state"];
  ASSERT_EQ(quitAt["numLevel"], 3);
  ASSERT_LT(quitAt["lives"].get<int>(), 3);
  ASSERT_GT(quitAt["totalScore"].get<int>(), 150);
  EXPECT_EQ(savedRun(settings), json::parse(R"({"runLevel": 3, "runScore": 150, "runLives": 3})"))
      << "the run as level 3 began; a lost ball's return saves nothing";

  const GameRun resumed = runGame("frames 1\nsnapshot\nclick ResumeButton\nframes 1\nsnapshot\n", menu());
  ASSERT_EQ(resumed.exitCode, 0);
  const json offer = resumed.states().at(0);
  EXPECT_EQ(offer["buttons"]["ResumeButton"], "Resume level 3");
  EXPECT_EQ(offer["buttons"]["PlayButton"], "Play");
  const json start = resumed.lastState();
  EXPECT_EQ(start["scene"], "SampleScene");
  EXPECT_EQ(start["state"]["numLevel"], 3);
  EXPECT_EQ(start["state"]["totalScore"], 150);
  EXPECT_EQ(start["state"]["lives"], 3);
  EXPECT_EQ(start["labels"]["ScoreLabel"], "150");
  EXPECT_EQ(start["objects"]["obstacle"], bricksInLayout(3)) << "the level built anew";
  EXPECT_EQ(start["state"]["_obstacles"], json::array());
  EXPECT_TRUE(warnings(resumed).empty());
}

// The most a game can hold at the start of level 3: every brick of levels 1 and 2 and
// both of their extra lives.
TEST_F(SavedRuns, TheMostAGameCanHoldIsResumed) {
  const int score = 150 * (bricksInLayout(1) + bricksInLayout(2));
  writeSettings(R"({"runLevel": 3, "runScore": )" + std::to_string(score) + R"(, "runLives": 7})");
  const GameRun resumed = runGame("frames 1\nclick ResumeButton\nframes 1\nsnapshot\n", menu());
  ASSERT_EQ(resumed.exitCode, 0);
  EXPECT_TRUE(warnings(resumed).empty());
  EXPECT_EQ(resumed.lastState()["state"]["lives"], 7);
  EXPECT_EQ(resumed.lastState()["state"]["totalScore"], score);
}

TEST_F(SavedRuns, ResumeThenGameOverClearsTheRun) {
  writeSettings(R"({"runLevel": 4, "runScore": 900, "runLives": 1, "timerGuard": 1})");
  const GameRun lost = runGame(
      "frames 1\nclick ResumeButton\nframes 1\nsnapshot\ntap 0.5 0.5\nhold left\n"
      "until GameOver 60\nframes 1\nsnapshot\n",
      menu());
  ASSERT_EQ(lost.exitCode, 0);
  EXPECT_EQ(lost.states().at(0)["state"]["numLevel"], 4);
  EXPECT_EQ(lost.states().at(0)["state"]["lives"], 1);
  EXPECT_EQ(lost.lastState()["labels"]["FinalScore"], "900");
  EXPECT_EQ(savedRun(settings), json::object());
  EXPECT_EQ(readSettings(settings)["timerGuard"], 1) << "the rest of the settings stay";

  const GameRun next = runGame("frames 1\nsnapshot\n", menu());
  EXPECT_FALSE(next.lastState()["buttons"].contains("ResumeButton"));
}

TEST_F(SavedRuns, FinishingTheGameClearsTheRun) {
  writeSettings(R"({"runLevel": 12, "runScore": 30000, "runLives": 2})");
  Options last = headlessOptions(fixture("game/flow/clear_level.json"));
  last.level = 30;
  last.prefs = settings;
  const GameRun finished = runGame("tap 0.5 0.5\nuntil GameFinished 5\n", last);
  ASSERT_EQ(finished.exitCode, 0);
  EXPECT_EQ(savedRun(settings), json::object());
}

TEST_F(SavedRuns, PlayStartsANewGameAtLevel1AndDropsTheRun) {
  writeSettings(R"({"runLevel": 12, "runScore": 30000, "runLives": 2})");
  const GameRun fresh = runGame("frames 1\nclick PlayButton\nframes 1\nsnapshot\n", menu());
  ASSERT_EQ(fresh.exitCode, 0);
  const json start = fresh.lastState();
  EXPECT_EQ(start["scene"], "SampleScene");
  EXPECT_EQ(start["state"]["numLevel"], 1);
  EXPECT_EQ(start["state"]["totalScore"], 0);
  EXPECT_EQ(start["state"]["lives"], 3);
  EXPECT_EQ(start["objects"]["obstacle"], bricksInLayout(1));
  EXPECT_EQ(savedRun(settings), json::object());
}

// Menu on the pause screen leaves the game as a quit does: the menu offers it again from
// the start of its level, a level reached through the level-up as it was saved, a first
// level as a new game.
// A daily run is played from its start or not at all: leaving it keeps nothing to resume.
TEST_F(SavedRuns, MenuFromThePauseScreenKeepsTheGameToResume) {
  struct Case {
    const char* saved;
    const char* start;
    const char* run;
    const char* offer;  // empty: no Resume button
  } cases[] = {
      {"", "click PlayButton\n", R"({"runLevel": 1, "runScore": 0, "runLives": 3})", "Resume level 1"},
      {R"({"runLevel": 3, "runScore": 150, "runLives": 2})", "click ResumeButton\n",
       R"({"runLevel": 3, "runScore": 150, "runLives": 2})", "Resume level 3"},
      {"", "click DailyButton\n", "{}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    writeSettings(*c.saved ? c.saved : "{}");
    const char* start = c.start;
    const GameRun left = runGame(std::string("frames 1\n") + start +
                                     "frames 2\ntap 0.5 0.5\nseconds 3\nclick PauseButton\nframes 1\n"
                                     "click MenuButton\nuntil Menu 5\nframes 1\nsnapshot\n",
                                 menu());
    ASSERT_EQ(left.exitCode, 0);
    EXPECT_EQ(savedRun(settings), json::parse(c.run));
    const json buttons = left.lastState()["buttons"];
    if (*c.offer)
      EXPECT_EQ(buttons["ResumeButton"], c.offer);
    else
      EXPECT_FALSE(buttons.contains("ResumeButton")) << buttons;
  }
}

TEST_F(SavedRuns, ABrokenSavedRunGivesNoButtonAndOneWarning) {
  struct Case {
    const char* what;
    const char* settings;
    const char* named;  // in the warning
  };
  const std::string aboveLevel1 =
      R"({"runLevel": 2, "runScore": )" + std::to_string(150 * (bricksInLayout(1) + 1)) + R"(, "runLives": 2})";
  const Case cases[] = {
      {"level 0", R"({"runLevel": 0, "runScore": 10, "runLives": 2})", "level 0"},
      {"level 31", R"({"runLevel": 31, "runScore": 10, "runLives": 2})", "level 31"},
      {"negative lives", R"({"runLevel": 3, "runScore": 10, "runLives": -1})", "-1 lives"},
      {"no lives", R"({"runLevel": 3, "runScore": 10, "runLives": 0})", "0 lives"},
      {"negative score", R"({"runLevel": 3, "runScore": -150, "runLives": 2})", "score of -150"},
      {"level as text", R"({"runLevel": "3", "runScore": 10, "runLives": 2})", "'runLevel' is not a whole number"},
      {"score as a fraction", R"({"runLevel": 3, "runScore": 10.5, "runLives": 2})", "'runScore' is not a whole"},
      {"lives too large", R"({"runLevel": 3, "runScore": 10, "runLives": 4294967296})", "'runLives' is not a whole"},
      {"lives missing", R"({"runLevel": 3, "runScore": 10})", "'runLives' is missing"},
      // Runs no game can reach: a score that is not a whole number of bricks or above
      // every brick of the levels before, more lives than the first three and both extra
      // lives of every level before (the most lives once overflowed the counter).
      {"a score of 7", R"({"runLevel": 3, "runScore": 7, "runLives": 2})", "score of 7"},
      {"a score above level 1's bricks", aboveLevel1.c_str(), "score of"},
      {"the most lives an int holds", R"({"runLevel": 3, "runScore": 150, "runLives": 2147483647})",
       "2147483647 lives"},
      {"one life more than levels 1 and 2 give", R"({"runLevel": 3, "runScore": 150, "runLives": 8})", "8 lives"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeSettings(c.settings);
    const GameRun run = runGame("frames 1\nsnapshot\nclick PlayButton\nframes 1\nsnapshot\n", menu());
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_FALSE(run.states().at(0)["buttons"].contains("ResumeButton"));
    const auto said = warnings(run);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find(settings), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("saved run is ignored"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find(c.named), std::string::npos) << said[0];
    EXPECT_EQ(run.lastState()["state"]["numLevel"], 1) << "Play still starts at level 1";
  }
}
