// Steering by drag: the paddle heads for the finger's movement from where the drag
// began, at its own speed and ramp, and stops there; keys still steer by halves; the
// Controls button flips and keeps the setting; a replay made with Drag plays back
// exactly, whatever the device that plays it has set.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/game_harness.h"

using testing_support::GameRun;
using testing_support::headlessOptions;
using testing_support::runGame;
using testing_support::scratchDir;

namespace {

// One physics step per frame; the field is 9 units wide, so a fraction of 0.1 of the
// screen is 0.9 units.
Options withControls(const std::string& dir, const std::string& controls) {
  Options o = headlessOptions();
  o.frameDt = 0.02;
  o.prefs = dir + "/settings.json";
  std::ofstream(o.prefs) << nlohmann::json{{"controls", controls}, {"timerGuard", 1}}.dump();
  return o;
}

double paddleX(const nlohmann::json& state) { return state["paddle"]["x"].get<double>(); }
double paddleVx(const nlohmann::json& state) { return state["paddle"]["vx"].get<double>(); }

}  // namespace

TEST(Drag, ThePaddleFollowsTheFingersMovementAndStopsThere) {
  const std::string dir = scratchDir();
  // The drag begins far to the left of the paddle: only the movement counts.
  const GameRun run = runGame(R"(snapshot
press 0.1 0.9
frames 1
move 0.3 0.9
frames 1
snapshot
frames 1
snapshot
frames 60
snapshot
move 0.2 0.9
frames 60
snapshot
steer 0.75 0.5
frames 30
snapshot
release
frames 1
snapshot
)",
                              withControls(dir, "drag"));
  ASSERT_EQ(run.exitCode, 0);
  const auto states = run.states();
  ASSERT_EQ(states.size(), 7u);
  const double start = paddleX(states[0]);
  // The same ramp as a held half: a quarter of moveSpeed, then 1.4 more each step.
  EXPECT_NEAR(paddleVx(states[1]), 3.5, 1e-4);
  EXPECT_NEAR(paddleVx(states[2]), 4.9, 1e-4);
  EXPECT_NEAR(paddleX(states[3]), start + 1.8, 0.01) << "there, and no further";
  EXPECT_EQ(paddleVx(states[3]), 0.0);
  EXPECT_NEAR(paddleX(states[4]), start + 0.9, 0.01) << "back with the finger";
  EXPECT_EQ(paddleVx(states[4]), 0.0);
  // A key holds a half, and steers by it under either setting.
  EXPECT_GT(paddleX(states[5]), paddleX(states[4]) + 2.0);
  EXPECT_EQ(paddleVx(states[6]), 0.0);
}

TEST(Drag, HalvesStaysTheDefaultAndTheButtonFlipsAndKeepsTheSetting) {
  const std::string dir = scratchDir();
  Options options = headlessOptions("Menu");
  options.prefs = dir + "/settings.json";
  const GameRun run = runGame(R"(snapshot
click ControlsButton
frames 1
snapshot
)",
                              options);
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.states()[0]["labels"]["Hint"], "Hold the left or right half of the screen to steer");
  EXPECT_EQ(run.states()[1]["labels"]["Hint"], "Drag anywhere: the paddle follows your finger");
  std::ifstream in(options.prefs);
  EXPECT_EQ(nlohmann::json::parse(in)["controls"], "drag");

  // The pause screen flips it back in the middle of a game.
  Options game = headlessOptions();
  game.prefs = options.prefs;
  const GameRun paused = runGame("key Escape\nframes 2\nclick PauseControlsButton\nframes 1\nsnapshot\n", game);
  ASSERT_EQ(paused.exitCode, 0);
  EXPECT_EQ(paused.lastState()["labels"]["TipText"], "Hold left or right to move");
  std::ifstream again(options.prefs);
  EXPECT_EQ(nlohmann::json::parse(again)["controls"], "halves");
}

TEST(Drag, AReplayMadeWithDragPlaysBackIdentically) {
  const std::string dir = scratchDir();
  Options options = withControls(dir, "drag");
  options.frameDt = 1.0 / 60.0;
  options.record = dir + "/drag.replay";
  options.traceFrames = true;
  std::string script = "tap 0.5 0.5\nframes 30\npress 0.5 0.9\n";
  for (int i = 0; i < 40; ++i) script += "move " + std::to_string(0.5 + 0.3 * ((i % 8) - 4) / 4.0) + " 0.9\nframes 9\n";
  script += "release\nframes 30\n";
  const GameRun played = runGame(script, options);
  ASSERT_EQ(played.exitCode, 0);

  std::ifstream in(options.record);
  std::stringstream replay;
  replay << in.rdbuf();
  ASSERT_NE(replay.str().find("\nsetting controls drag\n"), std::string::npos);
  // Played on a device set to Halves: the replay's own setting holds.
  Options playback = withControls(scratchDir(), "halves");
  playback.traceFrames = true;
  const GameRun again = runGame(replay.str(), playback);
  ASSERT_EQ(again.exitCode, 0);
  const auto a = played.states(), b = again.states();
  ASSERT_EQ(a.size(), b.size());
  double travelled = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i]["paddle"], b[i]["paddle"]) << "frame " << i;
    ASSERT_EQ(a[i]["ball"], b[i]["ball"]) << "frame " << i;
    if (i > 0 && !a[i]["paddle"].is_null() && !a[i - 1]["paddle"].is_null())
      travelled += std::abs(paddleX(a[i]) - paddleX(a[i - 1]));
  }
  EXPECT_GT(travelled, 10.0) << "the drags moved the paddle";
}
