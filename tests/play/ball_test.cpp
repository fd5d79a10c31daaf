// The ball: its launch, its exit from the paddle and the speed it gains there, the
// lost ball and the tutorial tips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "bot/bot_skill.h"
#include "state/data_holder.h"
#include "support/game_fixture.h"
#include "support/game_harness.h"

using testing_support::GameFixture;
using testing_support::headlessOptions;
using testing_support::runGame;

namespace {

// The scene's ball: bounceForce 1.2, bounceForceAdd 1.6, mass 0.1.
constexpr float kSceneBounceForce = 1.2f;
constexpr float kSceneBounceForceAdd = 1.6f;

engine::Contact touching(engine::GameObject* other, engine::Vec2 point) {
  engine::Contact contact;
  contact.other = other;
  contact.pointCount = 1;
  contact.points[0] = point;
  return contact;
}

// A paddle whose edges sit off the world's middle and whose half width is not 1,
// so a bounce that measures from the wrong centre or forgets to divide shows.
constexpr float kLeftX = -0.5f;
constexpr float kRightX = 3.5f;
constexpr float kCentre = 1.5f;
constexpr float kHalfWidth = 2.0f;

class PaddleBounce : public ::testing::Test {
 protected:
  void SetUp() override {
    DataHolder& data = DataHolder::getInstance();
    data.leftX = kLeftX;
    data.rightX = kRightX;
  }
  // Touches the paddle at x and returns the ball's velocity right after.
  engine::Vec2 bounceAt(float x) {
    engine::GameObject& ball = game.ball();
    ball.rigidBody()->setVelocity({3.0f, -4.0f});  // whatever it had is replaced
    ball.behaviour<Ball>()->onContactBegin(touching(game.paddle(), {x, -6.4f}));
    return ball.rigidBody()->velocity();
  }
  float mass() { return game.ball().rigidBody()->mass(); }

  GameFixture game;
};

}  // namespace

TEST_F(PaddleBounce, ExitDirectionFollowsWhereTheBallMeetsThePaddle) {
  struct Case {
    float t;  // signed: negative is left of the centre
    engine::Vec2 direction;
  };
  const float d45 = std::sqrt(0.5f);
  const auto unit = [](float x, float y) { return engine::Vec2{x, y}.normalized(); };
  const Case cases[] = {
      {0.0f, {0.0f, 1.0f}},       {0.5f, {d45, d45}},         {-0.5f, {-d45, d45}},
      {0.8f, unit(0.8f, 0.2f)},   {-0.8f, unit(-0.8f, 0.2f)}, {1.0f, unit(1.0f, 0.2f)},
      {-1.0f, unit(-1.0f, 0.2f)}, {1.5f, unit(1.5f, 0.2f)},   {-1.5f, unit(-1.5f, 0.2f)},
  };
  Ball& ball = game.ballBehaviour();
  for (const Case& c : cases) {
    SCOPED_TRACE("t = " + std::to_string(c.t));
    ball.bounceForce = kSceneBounceForce;
    const engine::Vec2 v = bounceAt(kCentre + c.t * kHalfWidth);
    const engine::Vec2 stored = DataHolder::getInstance().forceAddToBall;
    EXPECT_NEAR(stored.x, c.direction.x, 1e-5);
    EXPECT_NEAR(stored.y, c.direction.y, 1e-5);
    // The impulse is the force at the contact's begin, not the raised one.
    EXPECT_NEAR(v.x, c.direction.x * kSceneBounceForce / mass(), 1e-4);
    EXPECT_NEAR(v.y, c.direction.y * kSceneBounceForce / mass(), 1e-4);
    EXPECT_TRUE(ball.withPaddleCollided);
  }
}

TEST_F(PaddleBounce, EveryContactRaisesTheForceAndANewSceneStartsFromTheSceneValue) {
  Ball& ball = game.ballBehaviour();
  ASSERT_FLOAT_EQ(ball.bounceForce, kSceneBounceForce);
  ASSERT_FLOAT_EQ(ball.bounceForceAdd, kSceneBounceForceAdd);
  for (int n = 1; n <= 4; ++n) {
    const float before = ball.bounceForce;
    const engine::Vec2 v = bounceAt(kCentre);
    EXPECT_NEAR(v.y, before / mass(), 1e-4) << "contact " << n;
    EXPECT_NEAR(ball.bounceForce, kSceneBounceForce + n * 0.005f * kSceneBounceForceAdd, 1e-6) << "contact " << n;
  }
  game.engine().loadScene("SampleScene");
  game.frame({}, 0.0);
  EXPECT_FLOAT_EQ(game.ballBehaviour().bounceForce, kSceneBounceForce);
}

TEST_F(PaddleBounce, ContactEndReappliesTheBounceWithTheRaisedForceOnce) {
  // The contact that ends first may be the paddle's or any other.
  for (const char* ending : {"Paddle", "LeftWall"}) {
    SCOPED_TRACE(ending);
    Ball& ball = game.ballBehaviour();
    ball.bounceForce = kSceneBounceForce;
    bounceAt(kCentre + 0.5f * kHalfWidth);
    const engine::Vec2 direction = DataHolder::getInstance().forceAddToBall;
    const float raised = kSceneBounceForce + 0.005f * kSceneBounceForceAdd;
    ASSERT_FLOAT_EQ(ball.bounceForce, raised);

    engine::GameObject* other = game.engine().findByName(ending);
    ASSERT_NE(other, nullptr);
    game.ball().rigidBody()->setVelocity({-2.0f, -2.0f});
    ball.onContactEnd(touching(other, {0.0f, 0.0f}));
    engine::Vec2 v = game.ball().rigidBody()->velocity();
    EXPECT_NEAR(v.x, direction.x * raised / mass(), 1e-4);
    EXPECT_NEAR(v.y, direction.y * raised / mass(), 1e-4);
    EXPECT_FALSE(ball.withPaddleCollided);

    // A later contact end leaves the ball alone.
    game.ball().rigidBody()->setVelocity({-2.0f, -2.0f});
    ball.onContactEnd(touching(other, {0.0f, 0.0f}));
    v = game.ball().rigidBody()->velocity();
    EXPECT_FLOAT_EQ(v.x, -2.0f);
    EXPECT_FLOAT_EQ(v.y, -2.0f);
  }
}

TEST(BallLaunch, WaitsForATapThenGoesStraightUpDespiteTheNudgeOfThatFrame) {
  Options options = headlessOptions();
  options.frameDt = 0.02;  // one physics step per frame, so the nudge runs in the tap frame
  const auto run = runGame("frames 3\nsnapshot\ntap 0.7 0.5\nsnapshot\n", options);
  ASSERT_EQ(run.exitCode, 0);
  const auto states = run.states();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0]["ball"]["vx"], 0.0);
  EXPECT_EQ(states[0]["ball"]["vy"], 0.0);
  const auto& ball = states[1]["ball"];
  EXPECT_EQ(ball["vx"].get<double>(), 0.0);
  EXPECT_NEAR(ball["vy"].get<double>(), kSceneBounceForce / 0.1, 1e-5);
  EXPECT_EQ(states[1]["state"]["forceAddToBall"], nlohmann::json::array({0.0, 1.0}));
}

TEST(BallFall, LastLifeEndsTheGameOtherwiseTheLevelContinues) {
  struct Case {
    int lives;
    int livesAfter;
    bool gameOver;
    bool continues;
  };
  for (const Case c : {Case{1, 0, true, false}, Case{2, 1, false, true}, Case{3, 2, false, true}}) {
    SCOPED_TRACE("lives " + std::to_string(c.lives));
    GameFixture game;
    DataHolder& data = DataHolder::getInstance();
    data.lives = c.lives;
    engine::GameObject* fallCheck = game.engine().findTagged("fallcheck");
    ASSERT_NE(fallCheck, nullptr);
    game.ballBehaviour().onContactBegin(touching(fallCheck, {0.0f, -8.1f}));
    EXPECT_EQ(data.lives, c.livesAfter);
    EXPECT_EQ(data.isGameOver, c.gameOver);
    EXPECT_EQ(data.continueLevel, c.continues);
  }
}

// Straight up and down between unbreakable bricks the ball meets neither the paddle nor
// a brick it can break, and the nudge, which watches only its height, never sees it.
TEST(BallLoop, ABallShuttlingBetweenUnbreakableBricksIsTurnedOutOfItsLoop) {
  GameFixture game;
  game.clearBricks();
  // The slot of level 30 once its two middle rows are cleared: an unbreakable floor, an
  // unbreakable roof over the middle three columns, breakable bricks beside the roof.
  int index = 0;
  for (int column = -5; column <= 5; ++column)
    game.placeBrick("obstacleNondestructible", 0.7f * column, -1.35f, index++);
  for (int column = -3; column <= 3; ++column)
    game.placeBrick(std::abs(column) <= 1 ? "obstacleNondestructible" : "obstacle", 0.7f * column, 0.0f, index++);
  game.ballBehaviour().startingMove = false;  // already in play
  game.ball().setPosition({0.0f, -0.7f, 0.0f});
  game.ball().rigidBody()->setVelocity({0.0f, 10.2f});
  const DataHolder& data = DataHolder::getInstance();
  double t = 0.0;
  for (; data.totalScore == 0 && t < 600.0; t += 0.02) game.frame();
  EXPECT_GT(data.totalScore, 0) << "still shuttling after " << t << " s";
  EXPECT_LT(t, 60.0);
}

// Level 6's side gap: a ball flying almost level between the left wall and the steel
// column beside it meets neither the paddle nor a brick it can break, and used to stay
// for minutes (each 5-degree turn away from level undone by the next minutes of it).
TEST(BallLoop, ABallShuttlingInTheSideGapLeavesItWithinSeconds) {
  GameFixture game;
  game.clearBricks();
  int index = 0;
  for (int row = 0; row < 8; ++row) {
    const float y = 6.5f - 0.45f * static_cast<float>(row);
    game.placeBrick("obstacleNondestructible", -3.5f, y, index++);
    game.placeBrick("obstacle", -2.8f, y, index++);
  }
  game.ballBehaviour().startingMove = false;  // already in play
  game.ball().setPosition({-4.2f, 5.0f, 0.0f});
  game.ball().rigidBody()->setVelocity({12.0f, 0.05f});
  const float columnFoot = 6.5f - 0.45f * 7.5f;
  double t = 0.0;  // the scene's `loopSeconds` is 10
  for (; game.ball().position().y > columnFoot - 1.0f && t < 600.0; t += 0.02) game.frame();
  EXPECT_LT(t, 13.0) << "still in the gap after " << t << " s";
}

// The bot runs that met the side-gap trap of levels 6 to 8 and the steel slots of level
// 24 (and the chambers of the levels they lead on to): 3,000 s each, and never more than
// 30 s without the ball touching the paddle or breaking a brick, in play. (A cracked
// double brick leaves no mark in the trace, so a stretch may read a little long.)
struct TrapRun {
  std::uint64_t seed;
  int level;
  BotSkill skill;
};

std::string skillName(BotSkill skill) {
  switch (skill) {
    case BotSkill::Strong: return "Strong";
    case BotSkill::Casual: return "Casual";
    case BotSkill::Novice: return "Novice";
  }
  return "";
}

class BallLoopTrapRuns : public ::testing::TestWithParam<TrapRun> {};

TEST_P(BallLoopTrapRuns, NeverThirtySecondsWithoutThePaddleOrABrick) {
  Options options = headlessOptions();
  options.seed = GetParam().seed;
  options.level = GetParam().level;
  options.botSkill = GetParam().skill;
  options.autoplay = true;
  options.maxFrames = 180'000;  // 3,000 s at 60 frames a second
  const auto run = runGame("", options);
  ASSERT_EQ(run.exitCode, 0);
  std::optional<double> since;  // in play, the time of the last touch or the scene's start
  double longest = 0.0, longestFrom = 0.0;
  for (const auto& e : run.trace) {
    const std::string kind = e["event"];
    const double t = e["t"];
    const bool touch = kind == "brick" || (kind == "sound" && e["name"] == "paddle_hit");
    if ((touch || kind == "scene" || kind == "end") && since && t - *since > longest) {
      longest = t - *since;
      longestFrom = *since;
    }
    if (kind == "scene") since = e["name"] == "SampleScene" ? std::optional<double>(t) : std::nullopt;
    if (touch) since = t;
  }
  EXPECT_LE(longest, 30.0) << "neither the paddle nor a brick for " << longest << " s from " << longestFrom << " s";
}

INSTANTIATE_TEST_SUITE_P(SideGapsAndSlots, BallLoopTrapRuns,
                         ::testing::Values(TrapRun{5, 6, BotSkill::Casual}, TrapRun{4, 6, BotSkill::Strong},
                                           TrapRun{6, 7, BotSkill::Casual}, TrapRun{8, 7, BotSkill::Casual},
                                           TrapRun{4, 8, BotSkill::Novice}, TrapRun{1, 8, BotSkill::Novice},
                                           TrapRun{1, 24, BotSkill::Novice}, TrapRun{4, 24, BotSkill::Strong}),
                         [](const auto& info) {
                           return "Seed" + std::to_string(info.param.seed) + "Level" +
                                  std::to_string(info.param.level) + skillName(info.param.skill);
                         });

// Long bot runs from the late levels, whose unbreakable rows make such loops: four that
// once ended in one, and two that still did after the paddle stopped pushing the ball
// through walls. Fifty minutes of game time each.
struct BotRun {
  std::uint64_t seed;
  int level;
};

class BallLoopInBotRuns : public ::testing::TestWithParam<BotRun> {};

TEST_P(BallLoopInBotRuns, NeverTenMinutesWithoutABrokenBrick) {
  Options options = headlessOptions();
  options.seed = GetParam().seed;
  options.level = GetParam().level;
  options.autoplay = true;
  options.maxFrames = 180'000;  // 3,000 s at 60 frames a second
  const auto run = runGame("", options);
  ASSERT_EQ(run.exitCode, 0);
  double last = 0.0;
  double longest = 0.0;
  double longestFrom = 0.0;
  auto stretch = [&](double t) {
    if (t - last > longest) {
      longest = t - last;
      longestFrom = last;
    }
    last = t;
  };
  for (const auto& brick : run.events("brick")) stretch(brick["t"].get<double>());
  stretch(run.events("end").back()["t"].get<double>());
  EXPECT_LE(longest, 600.0) << "no brick broken for " << longest << " s from " << longestFrom << " s";
}

INSTANTIATE_TEST_SUITE_P(LateLevels, BallLoopInBotRuns,
                         ::testing::Values(BotRun{5, 30}, BotRun{1, 26}, BotRun{2, 26}, BotRun{4, 28}, BotRun{11, 30},
                                           BotRun{6, 28}),
                         [](const auto& info) {
                           return "Seed" + std::to_string(info.param.seed) + "Level" + std::to_string(info.param.level);
                         });

namespace {

std::optional<int> storedTimerGuard(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  const auto doc = nlohmann::json::parse(in, nullptr, false);
  if (!doc.is_object() || !doc.contains("timerGuard")) return std::nullopt;
  return doc["timerGuard"].get<int>();
}

int tipsShown(const nlohmann::json& state) {
  const auto& objects = state["objects"];
  return objects.value("textTip", 0) + objects.value("circleTip", 0);
}

}  // namespace

TEST(TutorialTips, StayUntilMoreThanFiveSecondsUnlessAlreadySeen) {
  struct Case {
    const char* stored;  // settings file content; null: no file
    bool removedAtStart;
  };
  const Case cases[] = {
      {nullptr, false},
      {R"({"timerGuard": 0})", false},
      {R"({"timerGuard": 2})", false},  // only 1 means seen
      {R"({"timerGuard": 1})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "no settings file");
    Options options = headlessOptions();
    options.frameDt = 0.5;  // exact in binary: ten frames are exactly 5 s
    options.prefs = testing_support::scratchDir() + "/settings.json";
    if (c.stored) std::ofstream(options.prefs) << c.stored;
    const auto run = runGame("frames 1\nsnapshot\nframes 9\nsnapshot\nframes 1\nsnapshot\n", options);
    ASSERT_EQ(run.exitCode, 0);
    const auto states = run.states();
    ASSERT_EQ(states.size(), 3u);
    const int all = 4;  // two texts and two circles in the scene
    EXPECT_EQ(tipsShown(states[0]), c.removedAtStart ? 0 : all) << "after the first frame";
    EXPECT_EQ(tipsShown(states[1]), c.removedAtStart ? 0 : all) << "at exactly 5 s";
    EXPECT_EQ(tipsShown(states[2]), 0) << "at 5.5 s";
    EXPECT_EQ(storedTimerGuard(options.prefs), 1);
  }
}
