// What the scoreboard takes from outside before it plays anything: names, ids, and the
// replays it refuses without playing them.
#include "server/validation.h"

#include <gtest/gtest.h>

#include "app/build_identity.h"
#include "server/replay_check.h"

namespace {

using server::Verdict;

struct NameCase {
  const char* name;
  std::string text;
  bool good;
};

TEST(Validation, PlayerNames) {
  const NameCase cases[] = {
      {"plain", "ann", true},
      {"spaces_inside", "Ann Lee", true},
      {"accents", "Zo\xC3\xAB", true},
      {"longest", std::string(32, 'a'), true},
      {"empty", "", false},
      {"too_long", std::string(33, 'a'), false},
      {"leading_space", " ann", false},
      {"control", "ann\nDROP TABLE scores", false},
      {"delete_char", "ann\x7F", false},
      {"broken_utf8", "ann\xC3", false},
      {"overlong_utf8", "\xC0\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"c1_control", "\xC2\x85", false},
  };
  for (const auto& c : cases) EXPECT_EQ(server::playerNameFault(c.text).empty(), c.good) << c.name;
}

TEST(Validation, LeaderboardIds) {
  EXPECT_TRUE(server::leaderboardIdFault("CgkI4ZbrqPgBEAIQAQ").empty());
  EXPECT_TRUE(server::leaderboardIdFault("weekly_2024-01.v2").empty());
  for (const std::string& bad : {std::string(), std::string(65, 'a'), std::string("a b"), std::string("a'--"),
                                 std::string("a/b"), std::string("%41")})
    EXPECT_FALSE(server::leaderboardIdFault(bad).empty()) << bad;
}

struct PrecheckCase {
  const char* name;
  std::string replay;
  Verdict::Kind kind;
  const char* mentions;
};

TEST(Precheck, RefusesWhatNeedNotBePlayed) {
  const std::string build = buildIdentity();
  const std::string start = "build " + build + "\nseed 1\nscene SampleScene\n";
  server::CheckLimits limits;
  limits.replayBytes = 4096;
  limits.gameSeconds = 600;
  limits.frames = 600 * 250;
  const PrecheckCase cases[] = {
      {"too_large", start + std::string(5000, '#'), Verdict::Kind::TooLong, "at most 4096"},
      {"no_build", "seed 1\nframes 10\n", Verdict::Kind::Malformed, "does not begin with the build"},
      {"other_build", "build brickfall-0.0-old\nframes 10\n", Verdict::Kind::OtherBuild, "brickfall-0.0-old"},
      {"script_command", start + "frames 10\nscreenshot /tmp/x.png\n", Verdict::Kind::Malformed, "5: \"screenshot\""},
      {"until", start + "until GameOver\n", Verdict::Kind::Malformed, "\"until\""},
      {"too_much_game_time", start + "frames 36001\n", Verdict::Kind::TooLong, "at most 600 s"},
      {"too_many_frames", start + "frame-dt 0.001\nframes 150001\n", Verdict::Kind::TooLong, "frames; at most"},
      {"huge_frame_count", start + "frames 99999999999999999999\n", Verdict::Kind::Malformed, "frames takes"},
      {"long_frames", start + "frame-dt 0.5\nframes 10\n", Verdict::Kind::Malformed, "at most 0.1 s"},
      {"scene_file", "build " + build + "\nscene /etc/brickfall/evil.json\nframes 1\n", Verdict::Kind::Malformed,
       "2: a replay starts in one of the game's scenes"},
  };
  for (const auto& c : cases) {
    const auto verdict = server::precheck(c.replay, limits, build);
    ASSERT_TRUE(verdict.has_value()) << c.name;
    EXPECT_EQ(verdict->kind, c.kind) << c.name;
    EXPECT_NE(verdict->detail.find(c.mentions), std::string::npos) << c.name << ": " << verdict->detail;
  }
  EXPECT_FALSE(server::precheck(start + "frames 35999\npress 0.5 0.5\nframes 1\n", limits, build).has_value())
      << "a replay within the limits must be played";
}

}  // namespace
