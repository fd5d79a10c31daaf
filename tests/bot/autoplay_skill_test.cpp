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
  return runGame(script, options);
}

// The bot plays for `seconds`, with a snapshot of the ball and the paddle every 5 frames.
std::string watchedPlay(int seconds) {
  std::string script = "autoplay on\n";
  for (int i = 0; i < seconds * 12; ++i) script += "frames 5\nsnapshot\n";
  return script;
}

std::string dump(const std::vector<json>& trace) {
  std::string out;
  for (const json& e : trace) out += e.dump() + "\n";
  return out;
}

}  // namespace

TEST(AutoplaySkill, EverySkillPlaysThroughTheHeldPointerAndLetsGoWhenTurnedOff) {
  // Play, and every two seconds a look, then the bot is turned off for two frames and
  // looked at again: the paddle, which moves only while a pointer is held, has stopped.
  std::string script = "autoplay on\n";
  for (int i = 0; i < 20; ++i) script += "seconds 2\nsnapshot\nautoplay off\nframes 2\nsnapshot\nautoplay on\n";
  for (BotSkill skill : kSkills) {
    SCOPED_TRACE(::testing::Message() << "skill " << static_cast<int>(skill));
    const auto run = play(skill, 7, script);
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_FALSE(run.events("brick").empty()) << "the bot launched the ball and broke bricks";
    const auto states = run.states();
    ASSERT_EQ(states.size(), 40u);
    bool wentLeft = false, wentRight = false;
    for (std::size_t i = 0; i + 1 < states.size(); i += 2) {
      const json& playing = states[i]["paddle"];
      const json& letGo = states[i + 1]["paddle"];
      if (!playing.is_object() || !letGo.is_object()) continue;  // a paddle-breaker took it
      wentLeft |= playing["vx"].get<double>() < -1.0;
      wentRight |= playing["vx"].get<double>() > 1.0;
      EXPECT_EQ(letGo["vx"].get<double>(), 0.0) << "look " << i / 2;
    }
    EXPECT_TRUE(wentLeft && wentRight) << "the bot steers both ways";
  }
}

TEST(AutoplaySkill, ASeededRunRepeatsAndEachSkillPlaysItsOwnGame) {
  const std::string script = watchedPlay(30);
  std::vector<std::string> games;
  for (BotSkill skill : kSkills) {
    SCOPED_TRACE(::testing::Message() << "skill " << static_cast<int>(skill));
    const std::string first = dump(play(skill, 11, script).trace);
    EXPECT_EQ(dump(play(skill, 11, script).trace), first) << "the same seed plays the same game";
    for (const std::string& other : games) EXPECT_NE(first, other) << "another skill played the same game";
    games.push_back(first);
  }
}

namespace {

// One level played from its start with 3 lives: the balls the paddle failed to return
// (a ball lost a second after a caught paddle-breaker is the breaker's), and whether
// it was cleared.
struct LevelPlay {
  int missed = 0;
  bool cleared = false;
};

LevelPlay playLevel(BotSkill skill, int level) {
  Options options = headlessOptions("SampleScene");
  options.seed = 3;
  options.level = level;
  options.botSkill = skill;
  options.demoReport = true;  // stops the run at game over
  const auto run = runGame("autoplay on\nuntil LevelUp 1800\n", options);
  EXPECT_EQ(run.exitCode, 0) << "level " << level;
  LevelPlay out;
  double breakerTookThePaddleAt = -1e9;
  for (const json& e : run.trace) {
    const std::string kind = e.value("event", "");
    const double t = e.value("t", 0.0);
    if (kind == "item" && e["item"] == 1) breakerTookThePaddleAt = t;
    if (kind != "scene") continue;
    const std::string scene = e["name"];
    if ((scene == "Continue" || scene == "GameOver") && t - breakerTookThePaddleAt > 1.2) ++out.missed;
    out.cleared = scene == "LevelUp";
    if (scene == "LevelUp" || scene == "GameOver") break;
  }
  return out;
}

}  // namespace

TEST(AutoplaySkill, TheNoviceMissesMoreThanTheCasualBotThanTheStrongOneAndClearsFewerLevels) {
  struct Tally {
    int missed = 0;
    int cleared = 0;
  };
  std::vector<Tally> tallies;
  for (BotSkill skill : kSkills) {
    Tally tally;
    for (int level = 1; level <= 29; ++level) {  // every level that ends in LevelUp, once
      const LevelPlay play = playLevel(skill, level);
      tally.missed += play.missed;
      tally.cleared += play.cleared;
    }
    tallies.push_back(tally);
  }
  const Tally& strong = tallies[0];
  const Tally& casual = tallies[1];
  const Tally& novice = tallies[2];
  // Today: 0, 3 and 49 balls missed; 29, 29 and 19 levels cleared.
  EXPECT_LT(strong.missed, casual.missed);
  EXPECT_LT(casual.missed, novice.missed);
  EXPECT_LE(casual.cleared, strong.cleared);
  EXPECT_LT(novice.cleared, casual.cleared);
}
