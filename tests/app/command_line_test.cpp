// The command line: every flag read as documented, every bad one refused with its name.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Puts a program name in slot 0, where argv keeps it, so a test lists only its flags. The list is
// taken by value, so the insertion leaves the caller's row alone.
ParsedCommandLine parse(std::vector<const char*> args) {
  args.insert(args.begin(), "brickfall");
  return parseCommandLine(static_cast<int>(args.size()), args.data());
}

}  // namespace

TEST(CommandLine, ReadsEveryFlag) {
  const auto p =
      parse({"--headless", "--script",   "s.txt",   "--trace",      "-",          "--trace-frames", "--seed",
             "42",         "--frame-dt", "0.02",    "--max-frames", "100",        "--prefs",        "p.json",
             "--scene",    "GameOver",   "--level", "30",           "--autoplay", "--screenshot",   "x.png"});
  // Stops at a refusal, before the dereferences below can reach a value that was never set.
  ASSERT_EQ(p.error, "");
  const Options& o = p.options;
  EXPECT_TRUE(o.headless && o.traceFrames && o.autoplay);
  EXPECT_EQ(o.script, "s.txt");
  // A lone dash counts as a value here, not as the next flag.
  EXPECT_EQ(o.trace, "-");
  EXPECT_EQ(*o.seed, 42u);
  EXPECT_DOUBLE_EQ(o.frameDt, 0.02);
  EXPECT_EQ(*o.maxFrames, 100);
  EXPECT_EQ(o.prefs, "p.json");
  EXPECT_EQ(o.scene, "GameOver");
  // The top of the range: 30 is read here, while 0 and 31 are refused below.
  EXPECT_EQ(*o.level, 30);
  EXPECT_EQ(o.screenshot, "x.png");
}

TEST(CommandLine, ReadsTheBotSkill) {
  // Strong is also what no flag gives, so only the casual and novice rows show that the name is
  // read.
  EXPECT_EQ(parse({}).options.botSkill, BotSkill::Strong);
  for (const auto& [name, skill] : std::vector<std::pair<const char*, BotSkill>>{
           {"strong", BotSkill::Strong}, {"casual", BotSkill::Casual}, {"novice", BotSkill::Novice}}) {
    const auto p = parse({"--autoplay", "--bot-skill", name});
    ASSERT_EQ(p.error, "") << name;
    EXPECT_EQ(p.options.botSkill, skill) << name;
  }
}

TEST(CommandLine, DefaultsOpenTheMenuInAWindow) {
  const auto p = parse({});
  ASSERT_EQ(p.error, "");
  EXPECT_FALSE(p.options.headless);
  EXPECT_EQ(p.options.scene, "Menu");
  EXPECT_NEAR(p.options.frameDt, 1.0 / 60.0, 1e-12);
  EXPECT_FALSE(p.options.seed.has_value());
}

TEST(CommandLine, ReadsTheDailyRunsDate) {
  // Three answers to tell apart: no value for an ordinary game, an empty string for today's run, a
  // date for that day's.
  EXPECT_FALSE(parse({}).options.daily.has_value());
  EXPECT_EQ(parse({"--daily"}).options.daily, "") << "today's";
  // The date may be left out, so a flag that follows must not be swallowed as one.
  EXPECT_EQ(parse({"--daily", "--headless"}).options.daily, "");
  EXPECT_EQ(parse({"--daily", "2024-02-29"}).options.daily, "2024-02-29");
}

TEST(CommandLine, RefusesBadFlagsNamingThem) {
  // Each row pairs the arguments with the text the error must contain. The nan row matters because
  // NaN compares false with both bounds, so a plain "too small or too large" check would let it
  // through. In the last --daily row the level is within range: the pair is refused.
  const std::vector<std::pair<std::vector<const char*>, std::string>> cases = {
      {{"--bogus"}, "--bogus"},
      {{"--seed"}, "--seed"},
      {{"--seed", "-1"}, "--seed"},
      {{"--seed", "12x"}, "--seed"},
      {{"--seed", "99999999999999999999999"}, "--seed"},
      {{"--max-frames", "99999999999999999999999"}, "--max-frames"},
      {{"--frame-dt", "0"}, "--frame-dt"},
      {{"--frame-dt", "nan"}, "--frame-dt"},
      {{"--frame-dt", "2"}, "--frame-dt"},
      {{"--max-frames", "-5"}, "--max-frames"},
      {{"--level", "0"}, "--level"},
      {{"--level", "31"}, "--level"},
      {{"--level", "ten"}, "--level"},
      {{"--script"}, "--script"},
      {{"--trace", ""}, "--trace"},
      {{"--bot-skill", "expert"}, "--bot-skill"},
      {{"--bot-skill", "Casual"}, "--bot-skill"},
      {{"--bot-skill"}, "--bot-skill"},
      {{"--daily", "2026-02-30"}, "--daily"},
      {{"--daily", "25.12.2026"}, "--daily"},
      {{"--daily", "--level", "2"}, "--daily"},
      {{"--watch"}, "--watch"},
  };
  for (const auto& [args, named] : cases) {
    const auto p = parse(args);
    // An accepted line fails here too: its error is empty, so the name isn't found.
    EXPECT_NE(p.error.find(named), std::string::npos) << "error was: " << p.error;
  }
}
