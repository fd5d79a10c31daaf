// The bot at each skill plays as a player does, through the held pointer and taps, and
// a seeded run repeats exactly.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/game_harness.h"

using nlohmann::json;
using testing_support::headlessOptions;
using testing_support::runGame;

namespace {

constexpr BotSkill kSkills[] = {BotSkill::Strong, BotSkill::Casual, BotSkill::Novice};

testing_support::GameRun play(BotSkill skill, std::uint64_t seed, const std::string& script) {
  Options options = headlessOptions("SampleScene");
  options.seed = seed;
  options.botSkill = skill;
  options.traceFrames = true;
  return runGame(script, options);
}

std::string dump(const std::vector<json>& trace) {
  std::string out;
  for (const json& e : trace) out += e.dump() + "\n";
  return out;
}

}  // namespace

TEST(AutoplaySkill, EverySkillPlaysThroughTheHeldPointerAndLetsGoWhenTurnedOff) {
  // A minute of play, then the bot lets go: the paddle, which moves only while a pointer
  // is held, stops in the next physics step.
  const std::string script = "autoplay on\nseconds 60\nautoplay off\nframes 2\nsnapshot\n";
  for (BotSkill skill : kSkills) {
    SCOPED_TRACE(::testing::Message() << "skill " << static_cast<int>(skill));
    const auto run = play(skill, 7, script);
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_FALSE(run.events("brick").empty()) << "the bot launched the ball and broke bricks";
    bool wentLeft = false, wentRight = false;
    for (const json& s : run.states())
      if (s["paddle"].is_object()) {
        wentLeft |= s["paddle"]["vx"].get<double>() < -1.0;
        wentRight |= s["paddle"]["vx"].get<double>() > 1.0;
      }
    EXPECT_TRUE(wentLeft && wentRight) << "the bot steers both ways";
    const json last = run.lastState();
    ASSERT_TRUE(last["paddle"].is_object()) << "no paddle-breaker was caught in that minute";
    EXPECT_EQ(last["paddle"]["vx"].get<double>(), 0.0);
  }
}

TEST(AutoplaySkill, ASeededRunRepeatsAndEachSkillPlaysItsOwnGame) {
  const std::string script = "autoplay on\nseconds 45\n";
  std::vector<std::string> games;
  for (BotSkill skill : kSkills) {
    SCOPED_TRACE(::testing::Message() << "skill " << static_cast<int>(skill));
    const std::string first = dump(play(skill, 11, script).trace);
    EXPECT_EQ(dump(play(skill, 11, script).trace), first) << "the same seed plays the same game";
    for (const std::string& other : games) EXPECT_NE(first, other) << "another skill played the same game";
    games.push_back(first);
  }
}
