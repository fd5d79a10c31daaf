// What the server refuses before it plays a replay, and what it lets through: the game
// time of a whole game, a missing seed, frames that no input plays, lines no recording
// writes, a later game of a session that carries over more than a new game's start.
#include "server/replay_check.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Kind = server::Verdict::Kind;

const std::string kHead = "build b\nseed 9\nscene Menu\nframe-dt 0.016666666666666666\n";

const std::string kLaterGame =
    "build b\nseed 9\nscene SampleScene\nlevel 1\ncarry clock 34.2 0.01\ncarry game lives 3\n"
    "carry game totalScore 2700\ncarry game scoreGuard 1\nframe-dt 0.016666666666666666\n";

// `frames` frames at 60 Hz with one line of input every `every` frames.
std::string steered(long frames, long every) {
  std::string text = kHead;
  for (long done = 0; done < frames; done += every) text += "steer 0.5 0.9\nframes " + std::to_string(every) + "\n";
  return text;
}

TEST(ReplayPrecheck, RefusesWhatNoGamePlaysBeforePlayingIt) {
  struct Case {
    const char* name;
    std::string replay;
    std::optional<Kind> refused;  // none: it is played
  };
  const Case cases[] = {
      // All 30 levels, as long as the bots' longest game, steered every 2 frames.
      {"a_whole_bot_game", steered(4179 * 60, 2), std::nullopt},
      {"a_pause_of_ten_minutes", kHead + "press 0.9 0.1\nframes 36000\nsteer 0.5 0.9\n" + steered(600, 2),
       std::nullopt},
      {"no_seed", "build b\nscene Menu\nframes 10\n", Kind::Malformed},
      {"another_build", "build c\nseed 9\nframes 10\n", Kind::OtherBuild},
      // 108 bytes that stand on the menu for 898,000 frames at 4 ms.
      {"paused_frames", "build b\nseed 9\nscene Menu\nframe-dt 0.004\ninput focus-lost\nframes 898000\n",
       Kind::TooLong},
      // The same frames cut into runs that stay under the idle bound, with a line of input
      // between them: far too many frames for the input.
      {"sparse_input",
       [] {
         std::string text = "build b\nseed 9\nscene Menu\nframe-dt 0.004\n";
         for (int i = 0; i < 20; ++i) text += "release\nframes 45000\n";
         return text;
       }(),
       Kind::TooLong},
      {"longer_than_a_game", steered(91 * 60 * 60, 2), Kind::TooLong},
      {"a_line_no_recording_writes",
       [] {
         std::string text = kHead + "frames-us";
         for (int i = 0; i < 200; ++i) text += " 16667";  // a recording writes 64 to a line
         return text + "\n";
       }(),
       Kind::Malformed},
      {"not_a_recording_command", kHead + "screenshot /tmp/x.png\n", Kind::Malformed},
      {"a_later_level", kHead + "level 5\n", Kind::PartGame},
      // A later game of a session begins from what the earlier ones left: it counts when
      // that is a new game's start (the score it carries is set to 0 as it begins).
      {"a_later_game_of_a_session", kLaterGame + steered(600, 2).substr(kHead.size()), std::nullopt},
      {"carried_lives", kLaterGame + "carry game lives 9\n", Kind::PartGame},
      {"carried_score", kLaterGame + "carry game scoreGuard 0\n", Kind::PartGame},
  };
  const server::CheckLimits limits;
  for (const Case& c : cases) {
    const auto verdict = server::precheck(c.replay, limits, "b");
    if (!c.refused) {
      EXPECT_FALSE(verdict) << c.name << ": " << verdict->detail;
      continue;
    }
    ASSERT_TRUE(verdict) << c.name;
    EXPECT_EQ(static_cast<int>(verdict->kind), static_cast<int>(*c.refused)) << c.name << ": " << verdict->detail;
  }
}

}  // namespace
