// The paddle as the player drives it: holding a half of the screen, reversing,
// letting go, its published edges, and how it meets the side walls and a ball
// caught against them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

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

// The side walls' inner faces stand at x = -4.5 and 4.5; the scene's paddle is 1.6
// wide, the ball 0.3.
constexpr double kWallFace = 4.5;
constexpr double kPaddleHalfWidth = 0.8;
constexpr double kBallRadius = 0.15;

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
  paddle->setScale({2.0f, 1.0f, 1.0f});
  EXPECT_FLOAT_EQ(data.rightX - data.leftX, width);  // published in the next step, not now
  game.frame();
  EXPECT_NEAR(data.rightX - data.leftX, 2.0f * width, 1e-5);
  EXPECT_NEAR(data.leftX + data.rightX, 2.0f * paddle->position().x, 1e-5);
}

TEST(Paddle, HeldAgainstAWallRestsFlushAndStill) {
  struct Case {
    const char* hold;
    double side;
  };
  for (const Case c : {Case{"hold left", -1}, Case{"hold right", +1}}) {
    // A second takes it to the wall; the snapshots then watch it held there, done before
    // the ball that the press launched comes back down past it.
    std::string script = std::string(c.hold) + "\nseconds 1\n";
    for (int i = 0; i < 12; ++i) script += "frames 1\nsnapshot\n";
    const auto run = runGame(script, headlessOptions());
    ASSERT_EQ(run.exitCode, 0) << c.hold;
    for (const auto& state : run.states()) {
      // Flush within the physics' contact skin, and saying that it stands still.
      EXPECT_NEAR(state["paddle"]["x"].get<double>(), c.side * (kWallFace - kPaddleHalfWidth), 0.02) << c.hold;
      EXPECT_EQ(state["paddle"]["vx"].get<double>(), 0.0) << c.hold;
    }
  }
}

// A ball beside a wall at the paddle's height with the paddle driven at it: backed by
// the wall, the ball stops the paddle and is never pushed into or through the wall.
TEST(Paddle, NeverPushesTheBallThroughASideWall) {
  struct Case {
    const char* what;
    float ballX, ballY, ballVx, ballVy, paddleX;  // at the left wall; mirrored for the right
  };
  const Case cases[] = {
      {"resting against the wall", -4.34f, -6.65f, 0.0f, 0.0f, -1.0f},
      {"rising slowly beside the wall", -4.1f, -6.8f, 0.0f, 1.3f, -2.5f},
      {"flying at the wall", -3.8f, -6.65f, -3.0f, 0.0f, 0.0f},
      // An edge hit sends the ball out nearly flat and slower than the paddle, which catches it up.
      {"leaving the paddle's edge flat", -3.8f, -6.8f, -7.5f, 1.3f, -2.5f},
  };
  for (const double dt : {1.0 / 60.0, 0.1}) {
    for (const bool leftWall : {true, false}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (leftWall ? ", left wall" : ", right wall") + ", frames of " +
                     std::to_string(dt) + " s");
        const float mirror = leftWall ? 1.0f : -1.0f;
        GameFixture game;
        game.clearBricks();
        game.ballBehaviour().startingMove = false;  // already in play
        game.ball().setPosition({mirror * c.ballX, c.ballY, 0.0f});
        game.ball().rigidBody()->setVelocity({mirror * c.ballVx, c.ballVy});
        game.paddle()->setPosition({mirror * c.paddleX, -6.6f, 0.0f});
        const engine::Vec2 heldHalf{leftWall ? 180.0f : 540.0f, 640.0f};
        game.frame({{engine::InputEvent::Kind::PointerDown, heldHalf, {}}}, dt);
        double deepest = 0.0;
        for (double t = 0.0; t < 3.0; t += dt) {
          game.frame({}, dt);
          engine::GameObject* ball = game.engine().findTagged("ball");
          if (!ball) break;  // fell past the paddle: a lost ball, as fair as any
          deepest = std::max(deepest, static_cast<double>(std::fabs(ball->position().x)));
        }
        EXPECT_LT(deepest, kWallFace - kBallRadius + 0.02);
      }
    }
  }
}

// The paddle closing on a ball that falls steeply beside a wall, as random play found
// it, arriving at every moment: the ball must leave no faster than the game's own
// bounces and the paddle's push (1.5 times the faster of the two), not be flung out of
// the squeeze (some arrivals flung it at up to 35 units/s).
TEST(Paddle, NeverFlingsABallCaughtAgainstASideWall) {
  for (const double dt : {1.0 / 60.0, 0.05}) {
    for (const bool leftWall : {true, false}) {
      for (float paddleX = -3.5f; paddleX <= 1.5f; paddleX += 0.05f) {
        const float mirror = leftWall ? 1.0f : -1.0f;
        GameFixture game;
        game.clearBricks();
        game.ballBehaviour().startingMove = false;  // already in play
        game.ball().setPosition({mirror * -3.528f, -3.796f, 0.0f});
        game.ball().rigidBody()->setVelocity({mirror * -1.79f, -7.33f});
        game.paddle()->setPosition({mirror * paddleX, -6.6f, 0.0f});
        const engine::Vec2 heldHalf{leftWall ? 180.0f : 540.0f, 640.0f};
        game.frame({{engine::InputEvent::Kind::PointerDown, heldHalf, {}}}, dt);
        const double limit = 1.5 * std::max(14.0, game.ballBehaviour().bounceForce / 0.1);
        double fastest = 0.0;
        for (double t = 0.0; t < 1.5; t += dt) {
          game.frame({}, dt);
          engine::GameObject* ball = game.engine().findTagged("ball");
          if (!ball) break;
          fastest = std::max(fastest, static_cast<double>(ball->rigidBody()->velocity().length()));
        }
        EXPECT_LE(fastest, limit) << (leftWall ? "left wall" : "right wall") << ", frames of " << dt
                                  << " s, paddle from x = " << mirror * paddleX;
      }
    }
  }
}
