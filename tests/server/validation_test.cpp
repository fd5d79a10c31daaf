// What the scoreboard takes from outside before it plays anything: names, ids, and the
// replays it refuses without playing them.
#include "server/validation.h"

#include <gtest/gtest.h>

#include "app/build_identity.h"
#include "server/replay_check.h"

namespace {

using server::Verdict;

// One row of the name table. `text` goes in and `stored` is what must be left in the string
// afterwards. An empty `stored` doubles as the mark of refusal, so a name that trims away to
// nothing can only be listed as refused.
struct NameCase {
  const char* name;
  std::string text;
  std::string stored;  // empty: refused
};

TEST(Validation, PlayerNamesAreNormalisedOrRefused) {
  // Literals such as "\xC2\xA0" "ann" are split because a hex escape swallows every hex digit
  // after it, and the "a" of "ann" is one. The length cap applies after trimming: 32 letters plus
  // a no-break space pass, 33 letters do not. Trimming covers spaces and zero-width characters but
  // not controls, so "ann\n" is refused rather than shortened to "ann".
  const NameCase cases[] = {
      {"plain", "ann", "ann"},
      {"spaces_inside", "Ann Lee", "Ann Lee"},
      {"accents", "Zo\xC3\xAB", "Zo\xC3\xAB"},
      {"decomposed_accent_composed", "Zoe\xCC\x88", "Zo\xC3\xAB"},
      {"longest", std::string(32, 'a'), std::string(32, 'a')},
      {"emoji_joined", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"},
      {"ascii_spaces_trimmed", " ann  ", "ann"},
      {"no_break_spaces_trimmed",
       "\xC2\xA0"
       "ann\xC2\xA0",
       "ann"},
      {"ideographic_and_zero_width_trimmed",
       "\xE3\x80\x80\xE2\x80\x8B"
       "ann\xE2\x81\xA0",
       "ann"},
      {"longest_once_trimmed", std::string(32, 'a') + "\xC2\xA0", std::string(32, 'a')},
      {"empty", "", ""},
      {"only_spaces", " \xC2\xA0\xE3\x80\x80", ""},
      {"only_zero_width", "\xE2\x80\x8B\xE2\x80\x8C\xE2\x80\x8D", ""},
      {"only_hangul_fillers", "\xE3\x85\xA4\xE3\x85\xA4", ""},
      {"only_a_combining_mark", "\xCC\x81", ""},
      {"too_long", std::string(33, 'a'), ""},
      {"right_to_left_override", "ann\xE2\x80\xAEnimda", ""},
      {"right_to_left_mark", "ann\xE2\x80\x8F", ""},
      {"isolate",
       "\xE2\x81\xA6"
       "ann\xE2\x81\xA9",
       ""},
      {"slash", "ann/bob", ""},
      {"control", "ann\nDROP TABLE scores", ""},
      {"line_end_at_the_end", "ann\n", ""},
      {"tab_at_the_end", "ann\t", ""},
      {"line_separator",
       "ann\xE2\x80\xA8"
       "bob",
       ""},
      {"delete_char", "ann\x7F", ""},
      {"broken_utf8", "ann\xC3", ""},
      {"overlong_utf8", "\xC0\xAF", ""},
      {"surrogate", "\xED\xA0\x80", ""},
      {"c1_control", "\xC2\x85", ""},
  };
  for (const auto& c : cases) {
    // normalisePlayerName rewrites its argument in place, so each row hands it a copy.
    std::string name = c.text;
    const std::string fault = server::normalisePlayerName(name);
    EXPECT_EQ(fault.empty(), !c.stored.empty()) << c.name << ": " << fault;
    // What a refused name is left holding is not checked; only the fault matters then.
    if (fault.empty()) {
      EXPECT_EQ(name, c.stored) << c.name;
    }
  }
}

TEST(Validation, LeaderboardIds) {
  EXPECT_TRUE(server::leaderboardIdFault("CgkI4ZbrqPgBEAIQAQ").empty());
  EXPECT_TRUE(server::leaderboardIdFault("weekly_2024-01.v2").empty());
  // The empty id and one of 65 characters mark the length faults; the others each carry a
  // character an id may not have. "%41" shows that a percent escape is not decoded to "A" and
  // accepted.
  for (const std::string& bad : {std::string(), std::string(65, 'a'), std::string("a b"), std::string("a'--"),
                                 std::string("a/b"), std::string("%41")})
    EXPECT_FALSE(server::leaderboardIdFault(bad).empty()) << bad;
}

TEST(Validation, PageOrigins) {
  for (const char* good : {"*", "https://brickfall.example", "http://127.0.0.1:8000", "http://[::1]:8000"})
    EXPECT_TRUE(server::pageOriginFault(good).empty()) << good;
  // Browsers send an origin as scheme, lower-case host and optional port, so an entry with a
  // trailing slash, a path or a capital could never equal one.
  for (const char* bad :
       {"", "brickfall.example", "https://", "https://brickfall.example/", "https://brickfall.example/play",
        "https://Brickfall.example", "https://a b", "https://brickfall.example?x", "file://x", "**"})
    EXPECT_FALSE(server::pageOriginFault(bad).empty()) << bad;
}

struct PrecheckCase {
  const char* name;
  std::string replay;
  Verdict::Kind kind;
  // A piece of the verdict's detail, not the whole message.
  const char* mentions;
};

TEST(Precheck, RefusesWhatNeedNotBePlayed) {
  const std::string build = buildIdentity();
  const std::string start = "build " + build + "\nseed 1\nscene SampleScene\n";
  server::CheckLimits limits;
  limits.replayBytes = 4096;
  limits.gameSeconds = 600;
  // 150000 frames. The row with 150001 frames of 0.001 s lasts only about 150 s, so it passes the
  // time limit and trips this one alone.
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
      {"saved_run", start + "setting runScore 900000\nsetting runLevel 29\nframes 1\n", Verdict::Kind::PartGame,
       "saved run (setting runScore)"},
      {"later_level", start + "level 30\nframes 1\n", Verdict::Kind::PartGame, "a later level"},
      {"end_scene", "build " + build + "\nseed 1\nscene GameFinished\nframes 1\n", Verdict::Kind::PartGame,
       "starts in GameFinished"},
  };
  for (const auto& c : cases) {
    const auto verdict = server::precheck(c.replay, limits, build);
    // Stops the test here, since the lines below dereference the verdict.
    ASSERT_TRUE(verdict.has_value()) << c.name;
    EXPECT_EQ(verdict->kind, c.kind) << c.name;
    EXPECT_NE(verdict->detail.find(c.mentions), std::string::npos) << c.name << ": " << verdict->detail;
  }
  // 35999 + 1 = 36000 frames, exactly 600 s at the default 60 a second, so the limit itself is
  // allowed while 36001 above is not. No verdict means the precheck found nothing to refuse.
  EXPECT_FALSE(server::precheck(start + "frames 35999\npress 0.5 0.5\nframes 1\n", limits, build).has_value())
      << "a replay within the limits must be played";
}

}  // namespace
