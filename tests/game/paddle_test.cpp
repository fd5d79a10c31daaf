// The paddle as the player drives it: holding a half of the screen, reversing,
// letting go, and its published edges.
#include <gtest/gtest.h>

#include "state/data_holder.h"
#include "support/game_fixture.h"
#include "support/game_harness.h"

using testing_support::GameFixture;
using testing_support::headlessOptions;
using testing_support::runGame;

namespace {

Options stepPerFrame() {
  Options o = headlessOptions();
  o.frameDt = 0.02;  // one physics step per frame
  return o;
}

std::vector<double> paddleSpeeds(const testing_support::GameRun& run) {
  std::vector<double> out;
  for (auto& s : run.states()) out.push_back(s["paddle"]["vx"].get<double>());
  return out;
}

}  // namespace

TEST(Paddle, HeldSideRampsUpToMoveSpeed) {
  const auto run = runGame(
      "hold right\n" + std::string(9 * 2, ' ') +
          [] {
            std::string s;
            for (int i = 0; i < 9; ++i) s += "frames 1\nsnapshot\n";
            return s;
          }(),
      stepPerFrame());
  ASSERT_EQ(run.exitCode, 0);
  const std::vector<double> expected = {3.5, 4.9, 6.3, 7.7, 9.1, 10.5, 11.9, 13.3, 14.0};
  const auto speeds = paddleSpeeds(run);
  ASSERT_EQ(speeds.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(speeds[i], expected[i], 1e-4) << "step " << i + 1;
}

TEST(Paddle, DirectionFollowsTheHeldHalfNotThePaddle) {
  struct Case {
    const char* press;
    double sign;
  };
  // The middle of the screen (world x = 0) counts as the right half.
  for (const Case c : {Case{"press 0.25 0.5", -1}, Case{"press 0.5 0.5", +1}, Case{"press 0.9 0.1", +1}}) {
    const auto run = runGame(std::string(c.press) + "\nframes 1\nsnapshot\n", stepPerFrame());
    EXPECT_NEAR(run.lastState()["paddle"]["vx"].get<double>(), c.sign * 3.5, 1e-4) << c.press;
  }
}

TEST(Paddle, ReversalKeepsTheReachedSpeedAndReleaseStopsAtOnce) {
  const auto run = runGame(
      "hold right\nframes 5\nsnapshot\n"
      "move 0.1 0.5\nframes 1\nsnapshot\n"
      "release\nframes 1\nsnapshot\n"
      "hold left\nframes 1\nsnapshot\n",
      stepPerFrame());
  const auto speeds = paddleSpeeds(run);
  ASSERT_EQ(speeds.size(), 4u);
  EXPECT_NEAR(speeds[0], 9.1, 1e-4);
  EXPECT_NEAR(speeds[1], -10.5, 1e-4);  // the ramp carries on across the middle
  EXPECT_EQ(speeds[2], 0.0);
  EXPECT_NEAR(speeds[3], -3.5, 1e-4);  // a new hold ramps from the start
}

TEST(Paddle, EdgesFollowTheScaleFromTheNextStep) {
  GameFixture game;
  game.frame();
  const DataHolder& data = DataHolder::getInstance();
  const float width = data.rightX - data.leftX;
  ASSERT_GT(width, 0.5f);
  engine::GameObject* paddle = game.paddle();
  paddle->setLocalScale({2.0f, 1.0f, 1.0f});
  EXPECT_FLOAT_EQ(data.rightX - data.leftX, width);  // published in the next step, not now
  game.frame();
  EXPECT_NEAR(data.rightX - data.leftX, 2.0f * width, 1e-5);
  EXPECT_NEAR(data.leftX + data.rightX, 2.0f * paddle->position().x, 1e-5);
}
