// The game's sounds as the player hears them: one for every meeting of the ball, every
// catch, a lost ball, each end of a level or a game and every button, each reported in
// the trace; none at all with the sound switched off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "play/obstacle.h"
#include "support/game_harness.h"

using nlohmann::json;
using testing_support::fixture;
using testing_support::GameRun;
using testing_support::headlessOptions;
using testing_support::runGame;
using testing_support::scratchDir;

namespace {

std::vector<std::string> soundsOf(const GameRun& run) {
  std::vector<std::string> names;
  for (const json& e : run.events("sound")) names.push_back(e["name"]);
  return names;
}

// How many events of `kind` (with `name`, when given) each frame holds.
std::map<long long, int> perFrame(const GameRun& run, const std::string& kind, const std::string& name = "") {
  std::map<long long, int> count;
  for (const json& e : run.events(kind))
    if (name.empty() || e["name"] == name) ++count[e["frame"].get<long long>()];
  return count;
}

const char* catchSoundOf(int item) {
  return item == powerup::kPaddleBreaker || item == powerup::kShortPaddle ? "item_bad" : "item_good";
}

Options withSettings(Options options, const std::string& settingsJson) {
  options.prefs = scratchDir() + "/settings.json";
  std::ofstream(options.prefs) << settingsJson;
  return options;
}

// The bot plays for a while; a snapshot ends the rally.
const char* kRally = "autoplay on\nseconds 45\nsnapshot\n";
// Seed 6 on the wedge: the bot loses no ball in that time and catches only helpful
// power-ups.
Options rallyOptions() {
  Options options = headlessOptions();
  options.seed = 6;
  return options;
}

}  // namespace

// Every meeting of the ball with the paddle, every break and every catch sounds once,
// in the frame it happens; walls sound as they are met.
TEST(Sounds, ARallySoundsEachPaddleBounceBreakAndCatchOnce) {
  const testing_support::FixtureLayout wedge(testing_support::kWedgeLayout);
  const GameRun run = runGame(kRally, rallyOptions());
  ASSERT_EQ(run.exitCode, 0);
  const std::vector<std::string> names = soundsOf(run);
  const std::set<std::string> heard(names.begin(), names.end());
  EXPECT_EQ(heard, (std::set<std::string>{"paddle_hit", "wall_hit", "break_sound", "item_good"}))
      << "a rally that loses no ball";

  EXPECT_FALSE(run.events("brick").empty());
  EXPECT_EQ(perFrame(run, "sound", "break_sound"), perFrame(run, "brick"));
  std::map<long long, int> catches, catchSounds;
  for (const json& e : run.events("item")) ++catches[e["frame"].get<long long>()];
  for (const json& e : run.events("sound"))
    if (e["name"] == "item_good" || e["name"] == "item_bad") ++catchSounds[e["frame"].get<long long>()];
  EXPECT_FALSE(catches.empty());
  EXPECT_EQ(catchSounds, catches);
  for (const json& e : run.events("item")) {
    const auto frame = e["frame"].get<long long>();
    EXPECT_EQ(perFrame(run, "sound", catchSoundOf(e["item"]))[frame], 1) << "item " << e["item"];
  }
  // Every paddle contact raises the bounce force by 0.008 from the scene's 1.2.
  const double force = run.lastState()["ball"]["bounceForce"];
  const auto bounces = std::lround((force - 1.2) / 0.008);
  EXPECT_GT(bounces, 3);
  EXPECT_EQ(std::count(names.begin(), names.end(), "paddle_hit"), bounces);
  EXPECT_GT(std::count(names.begin(), names.end(), "wall_hit"), 0);
}

TEST(Sounds, SwitchedOffNothingSoundsAndThePlayIsTheSame) {
  const GameRun on = runGame(kRally, rallyOptions());
  const GameRun off = runGame(kRally, withSettings(rallyOptions(), R"({"sound": 0})"));
  ASSERT_EQ(off.exitCode, 0);
  EXPECT_TRUE(off.events("sound").empty());
  EXPECT_EQ(off.events("brick"), on.events("brick"));
  EXPECT_EQ(off.events("item"), on.events("item"));
  EXPECT_EQ(off.lastState()["ball"], on.lastState()["ball"]);
}

// The ends of balls, levels and games each sound once, in the frame the next scene
// starts (a lost ball: the frame it falls).
TEST(Sounds, TheFlowSoundsALostBallAClearedLevelGameOverAndTheFinishedGame) {
  const std::string loseBall = "tap 0.5 0.5\nhold left\nuntil Continue 60\nrelease\n";
  struct Case {
    const char* what;
    Options options;
    std::string script;
    const char* sound;
    const char* scene;  // loaded in the frame the sound plays
  };
  Options lastLevel = headlessOptions(fixture("game/flow/clear_level.json"));
  lastLevel.level = 30;
  const Case cases[] = {
      {"a lost ball", headlessOptions(), loseBall, "ball_lost", "Continue"},
      {"a cleared level", headlessOptions(fixture("game/flow/clear_level.json")),
       "tap 0.5 0.5\nuntil LevelUp 5\nframes 2\n", "level_cleared", "LevelUp"},
      {"the last level cleared", lastLevel, "tap 0.5 0.5\nuntil GameFinished 5\nframes 2\n", "game_finished",
       "GameFinished"},
      {"the last life lost", headlessOptions(),
       loseBall + "until SampleScene 5\n" + loseBall +
           "until SampleScene 5\ntap 0.5 0.5\nhold left\nuntil GameOver 60\n"
           "frames 2\n",
       "game_over", "GameOver"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GameRun run = runGame(c.script, c.options);
    ASSERT_EQ(run.exitCode, 0);
    const auto played = perFrame(run, "sound", c.sound);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played.begin()->second, 1);
    long long sceneFrame = -1;
    for (const json& e : run.events("scene"))
      if (e["name"] == c.scene) sceneFrame = e["frame"].get<long long>();
    // A scene loads at the end of a frame; its first frame is the next one. A lost
    // ball sounds in the frame that leaves for Continue.
    const long long expected = std::string(c.sound) == "ball_lost" ? sceneFrame : sceneFrame + 1;
    EXPECT_EQ(played.begin()->first, expected);
  }
}

// The menu's switch turns every sound off, its own click included, and the next start
// remembers it; switched on again, the click is heard.
TEST(Sounds, TheMenuSwitchSilencesEverythingAndIsRemembered) {
  Options menu = headlessOptions("Menu");
  menu.prefs = scratchDir() + "/settings.json";
  const GameRun first =
      runGame("frames 1\nclick SoundButton\nsnapshot\nclick PlayButton\ntap 0.5 0.5\nseconds 8\n", menu);
  ASSERT_EQ(first.exitCode, 0);
  EXPECT_EQ(first.states().at(0)["buttons"]["SoundButton"], "Sound: off");
  EXPECT_TRUE(first.events("sound").empty());
  EXPECT_FALSE(first.events("brick").empty());

  const GameRun second = runGame("frames 1\nsnapshot\nclick SoundButton\nsnapshot\nclick PlayButton\n", menu);
  ASSERT_EQ(second.exitCode, 0);
  EXPECT_EQ(second.states().at(0)["buttons"]["SoundButton"], "Sound: off");
  EXPECT_EQ(second.states().at(1)["buttons"]["SoundButton"], "Sound: on");
  EXPECT_EQ(soundsOf(second), (std::vector<std::string>{"button_press", "button_press"}));
  std::ifstream saved(menu.prefs);
  EXPECT_EQ(json::parse(saved)["sound"], 1);
}
