// Scripts: the checks made before a run, the values an expect reads and compares, and
// the frames and input each command gives the game.
#include "platform/headless/script.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "platform/core/math.h"

namespace {

using engine::InputEvent;
using engine::InputEvents;
using engine::Vec2;
using engine::headless::Script;
using engine::headless::ScriptHost;
using nlohmann::ordered_json;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Lines = std::vector<std::string>;

// Table rows print as their name in test output.
template <class Row>
requires requires(const Row& row) { std::string(row.name); }
// gtest finds PrintTo through the namespace of the printed type, so this has to stay in the same
// unnamed namespace as the row structs. The constraint leaves types without a name that converts
// to a string to gtest's own printer.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// The app adds commands like this one; its check runs at parse time.
void addAdCommand(Script& script, Lines* ran = nullptr) {
  // An extension is a pair: a check that returns an empty string to accept the arguments or the
  // message to report, then the action for the run. The size is tested before args[0] is read, so
  // "ad" with no argument is refused instead of reading past the end. The action relies on that
  // check and indexes without one of its own.
  script.addExtension("ad", {[](const Lines& args) {
                               return args.size() == 1 && (args[0] == "show" || args[0] == "close")
                                          ? std::string()
                                          : std::string("ad takes show or close");
                             },
                             [ran](const Lines& args) {
                               // The pointer is captured, not the list, so the caller's list has
                               // to outlive the run. Parse tests pass none.
                               if (ran) ran->push_back("ad " + args[0]);
                             }});
}

// One script that must be refused. The line counts from 1, and the message is a fragment that has
// to occur somewhere in the error, so wording around it may change freely.
struct ParseErrorCase {
  const char* name;
  const char* text;
  int line;
  const char* message;
};

const ParseErrorCase kParseErrors[] = {
    {"unknown_command", "frames 2\njump 3\n", 2, "unknown command \"jump\""},
    {"line_counts_comments_and_blanks", "# warm up\n\nframes 2\n   # settle\nframes -1\n", 5, "frames takes"},
    {"frames_fraction", "frames 1.5", 1, "frames takes"},
    {"frames_missing", "frames", 1, "frames takes"},
    {"seconds_negative", "seconds -1", 1, "seconds takes"},
    {"seconds_word", "seconds soon", 1, "seconds takes"},
    {"until_nothing", "until", 1, "until takes"},
    {"until_zero_limit", "until Game 0", 1, "positive"},
    {"press_off_screen", "press 1.5 0.5", 1, "fractions of the screen"},
    {"tap_one_coordinate", "tap 0.5", 1, "fractions of the screen"},
    {"move_words", "move left up", 1, "fractions of the screen"},
    {"release_argument", "release now", 1, "takes no arguments"},
    {"snapshot_argument", "snapshot all", 1, "takes no arguments"},
    {"quit_argument", "quit 1", 1, "takes no arguments"},
    {"hold_direction", "hold up", 1, "left or right"},
    {"key_missing", "key", 1, "takes one name"},
    {"click_two_names", "click Play Quit", 1, "takes one name"},
    {"screenshot_missing", "screenshot", 1, "takes one name"},
    {"expect_two_words", "expect state.lives 3", 1, "PATH OP VALUE"},
    {"expect_operator", "frames 1\nexpect state.lives =~ 3", 2, "unknown comparison \"=~\""},
    {"extension_check", "ad open", 1, "ad takes show or close"},
    {"start_after_a_frame", "seed 4\nframes 1\nseed 5", 3, "belongs at the start"},
    {"setting_outside_a_replay", "seed 4\nsetting timerGuard 1", 2, "belongs to a replay"},
    {"setting_beyond_int", "build b1\nsetting timerGuard 2147483648", 2, "32-bit"},
    {"seed_negative", "seed -3", 1, "seed takes"},
    {"seed_beyond_64_bits", "seed 18446744073709551616", 1, "seed takes"},
    {"level_zero", "level 0", 1, "level takes"},
    {"frame_dt_zero", "frame-dt 0", 1, "(0, 1]"},
    {"frame_dt_over_a_second", "frame-dt 1.5", 1, "(0, 1]"},
    {"frames_us_zero", "frames-us 16667 0", 1, "\"0\" is not a whole number of microseconds"},
    {"frames_us_fraction", "frames-us 16.5", 1, "\"16.5\""},
    {"frames_us_empty", "frames-us", 1, "frames-us takes"},
    {"late_negative", "late -1", 1, "late takes"},
    {"input_unknown", "input pause", 1, "input takes focus-lost, focus-gained or quit"},
    {"steer_off_screen", "steer 0.5 -1", 1, "fractions of the screen"},
};

class ScriptParseErrorTest : public ::testing::TestWithParam<ParseErrorCase> {};

TEST_P(ScriptParseErrorTest, NamesSourceLineAndFault) {
  Script script;
  // Has to come before parse: the extension_check row expects the refusal to come from this
  // command's own check, not from "ad" being unknown.
  addAdCommand(script);
  std::string error;
  EXPECT_FALSE(script.parse(GetParam().text, "play.script", error));
  EXPECT_THAT(error, StartsWith("play.script:" + std::to_string(GetParam().line) + ": "));
  EXPECT_THAT(error, HasSubstr(GetParam().message));
}

// gtest accepts only letters, digits and underscores in these names and wants them unique within
// the suite, so a new row needs such a name.
INSTANTIATE_TEST_SUITE_P(Cases, ScriptParseErrorTest, ::testing::ValuesIn(kParseErrors),
                         [](const auto& info) { return std::string(info.param.name); });

// A host with a fixed frame length of a quarter second (exact in binary, so game time
// comparisons are exact) that writes down each frame's input.
class FakeHost : public ScriptHost {
 public:
  Lines frames;                   // one line per frame: its events, space separated
  std::vector<double> durations;  // of each frame, as the script set them
  std::vector<std::uint64_t> heldBack;
  double frameLength = 0.25;
  // Compared with the size of frames, so an entry written by holdBackWork counts towards it too.
  int sceneChangesAfter = -1;  // frames; -1 never
  bool quitAsked = false;
  int snapshots = 0;
  // What expect reads. It stays fixed during a run, so its scene remains "Menu" even after
  // currentScene has moved on to "Game"; until goes by currentScene and expect by this value.
  ordered_json stateValue = {{"scene", "Menu"}, {"objects", {{"ball", 1}}}, {"state", {{"lives", 3}}}};

  // Writes down the frame first, then moves the clock, then applies a quit or a scene change, so
  // both show from the next look at the host onwards. A frame without events still adds an empty
  // string, which is why the expected lists hold "" for idle frames.
  void runFrame(const InputEvents& events) override {
    std::string line;
    for (const InputEvent& e : events) {
      if (!line.empty()) line += ' ';
      line += describe(e);
    }
    frames.push_back(line);
    // A duration set by the script wins over the fixed length. The value is stored before it is
    // added to the clock, so durations and runTime agree.
    durations.push_back(frameDuration_.value_or(frameLength));
    time_ += durations.back();
    // The host finishes at the end of the first frame after the request, not at the request
    // itself. That is where the single frame of quit_ends_the_run comes from.
    if (quitAsked) finished_ = true;
    // The test is for equality, but the scene stays "Game" afterwards because nothing sets it
    // back.
    if (static_cast<int>(frames.size()) == sceneChangesAfter) scene_ = "Game";
  }
  bool finished() const override { return finished_; }
  double runTime() const override { return time_; }
  std::string currentScene() const override { return scene_; }
  ordered_json state() override { return stateValue; }
  void writeSnapshot() override { ++snapshots; }
  // One path works and any other fails with the same message, so a script can show a good
  // screenshot followed by a failed one.
  bool screenshot(const std::string& path, std::string& error) override {
    if (path == "full.png") return true;
    error = "disk full";
    return false;
  }
  // The centre is in the same units as pointer events, not in fractions. The expected frames imply
  // a screen of 720 by 1280: a tap at 0.5 0.25 arrives as 360,320.
  std::optional<Vec2> buttonCenter(const std::string& name) const override {
    if (name == "PlayButton") return Vec2{360, 800};
    return std::nullopt;
  }
  void requestQuit() override { quitAsked = true; }
  void setFrameDuration(std::optional<double> seconds) override { frameDuration_ = seconds; }
  std::optional<double> frameDuration() const override { return frameDuration_; }
  // Also adds an entry to frames, which puts the call in order with the frames around it: "late 7"
  // followed by one frame reads "held 7", "". The clock does not move.
  void holdBackWork(std::uint64_t number) override {
    heldBack.push_back(number);
    frames.emplace_back("held " + std::to_string(number));
  }

 private:
  // The text form that the expected frames are written in. Steering arrives as a PointerDown with
  // a flag, so the flag has to pick the word or a steer would look like a press. Streams print six
  // significant digits, so a tiny rounding error in 0.1 of 720 still reads 72.
  static std::string describe(const InputEvent& e) {
    std::ostringstream out;
    switch (e.kind) {
      case InputEvent::Kind::PointerDown:
        out << (e.steer ? "steer " : "down ") << e.position.x << "," << e.position.y;
        break;
      case InputEvent::Kind::PointerMove: out << "move " << e.position.x << "," << e.position.y; break;
      case InputEvent::Kind::PointerUp: out << "up"; break;
      case InputEvent::Kind::KeyDown: out << "key " << e.key; break;
      case InputEvent::Kind::FocusLost: out << "focus-lost"; break;
      case InputEvent::Kind::FocusGained: out << "focus-gained"; break;
      case InputEvent::Kind::QuitRequested: out << "quit"; break;
    }
    return out.str();
  }

  double time_ = 0.0;
  std::optional<double> frameDuration_;
  bool finished_ = false;
  std::string scene_ = "Menu";
};

// One script that parses, with the exact frames it must produce. Rows that name no exit code
// expect success, and their error text is not looked at.
struct RunCase {
  const char* name;
  const char* text;
  Lines frames;
  int exitCode = 0;
  const char* error = "";  // how the message of a failed run starts
};

// The frame length of 0.25 s gives the counts: one second is four frames, and 0.6 s is 2.4 frames,
// rounded up to three. "until Never 1" runs five, one past the four that fill its second. A tap or
// press waits for the next frame that runs, and a tap's release goes into the frame after that,
// ahead of later input; a click runs its two frames itself. Holding left or right presses at a
// quarter or three quarters of the width, 180 or 540 of 720, at half height. In a key name %23
// stands for a hash and %25 for a percent sign.
const RunCase kRuns[] = {
    {"frames", "frames 3", {"", "", ""}},
    {"no_frames", "frames 0", {}},
    {"tap_releases_in_the_next_frame", "tap 0.5 0.25\nframes 1", {"down 360,320", "up"}},
    {"tap_release_joins_later_input", "tap 0.5 0.25\nkey space\nframes 2", {"down 360,320", "up key space", ""}},
    {"press_move_release_share_a_frame",
     "press 0.1 0.2\nmove 0.3 0.4\nrelease\nframes 1",
     {"down 72,256 move 216,512 up"}},
    {"click_presses_and_releases_the_button_centre", "click PlayButton", {"down 360,800", "up"}},
    {"hold_sides", "hold left\nframes 1\nhold right\nframes 1", {"down 180,640", "down 540,640"}},
    {"seconds_whole_frames", "seconds 1", {"", "", "", ""}},
    {"seconds_round_up", "seconds 0.6", {"", "", ""}},
    {"until_scene", "until Game 10", {"", "", ""}},
    {"until_already_there", "frames 3\nuntil Game", {"", "", ""}},
    {"until_times_out",
     "until Never 1",
     {"", "", "", "", ""},
     1,
     "play.script:1: until Never: still in \"Game\" after 1 s"},
    // The host only finishes once asked to quit, so the lines after quit never run.
    {"quit_ends_the_run", "quit\nframes 5\nexpect state.lives == 0", {""}},
    {"expect_holds", "expect state.lives == 3\nexpect objects.brick == 0\nexpect scene == Menu\nframes 1", {""}},
    {"expect_fails",
     "frames 1\nexpect state.lives < 3\nframes 1",
     {""},
     1,
     "play.script:2: expect state.lives < 3: actual 3"},
    // A value in another encoding than UTF-8 (Latin-1 here) fails as any other, never aborts the run.
    {"expect_fails_on_text_not_utf8",
     "frames 1\nexpect scene == caf\xe9",
     {""},
     1,
     "play.script:2: expect scene == \"caf"},
    {"click_unknown_button", "frames 1\nclick Nothing", {""}, 1, "play.script:2: click: no button"},
    {"screenshot_fails", "screenshot full.png\nscreenshot empty.png", {}, 1, "play.script:2: screenshot: disk full"},
    {"window_events",
     "input focus-lost\nframes 1\ninput focus-gained\ninput quit\nframes 1",
     {"focus-lost", "focus-gained quit"}},
    {"steer_holds_without_pressing", "steer 0.25 0.5\nframes 1", {"steer 180,640"}},
    {"key_names_with_spaces_and_hashes",
     "key Left Shift\nkey %23\nkey 100%25\nframes 1",
     {"key Left Shift key # key 100%"}},
    // The start commands set nothing while the script runs; the run applied them before.
    {"start_commands_run_no_frames", "build b1\nseed 4\nscene Menu\nlevel 3\nsetting timerGuard 1\nframes 1", {""}},
    {"late_holds_back_before_the_frame", "late 7\nframes 1", {"held 7", ""}},
};

// Frame durations: frame-dt sets the standing one, frames-us gives each frame its own
// and leaves the standing one as it was.
TEST(ScriptTest, FrameDurationsGoToEachFrame) {
  Script script;
  std::string error;
  ASSERT_TRUE(script.parse("frames 1\nframe-dt 0.125\nframes 2\nframes-us 16667 33000\nframes 1", "play.script", error))
      << error;
  FakeHost host;
  ASSERT_EQ(script.run(host, error), 0) << error;
  // Compared bit for bit. The quarter and eighth are exact in binary, and the other two are
  // written as a division by 1e6, because multiplying by 1e-6 may differ in the last bit.
  EXPECT_EQ(host.durations, (std::vector<double>{0.25, 0.125, 0.125, 16667 / 1e6, 33000 / 1e6, 0.125}));
}

// The start commands are read out of the script before it runs.
TEST(ScriptTest, StartCommandsAreReadAtParse) {
  Script script;
  std::string error;
  ASSERT_TRUE(
      script.parse("# a replay\nbuild brickfall-0.1-abc\nseed 18446744073709551615\nscene GameOver\n"
                   "level 12\nsetting timerGuard 1\nsetting sound -4\nframes 1",
                   "play.script", error))
      << error;
  const auto& start = script.start();
  EXPECT_EQ(start.build, "brickfall-0.1-abc");
  EXPECT_EQ(start.buildLine, 2);
  // This is 2^64 - 1, the largest seed that fits, and the neighbour of the one refused in
  // kParseErrors. A seed read through a signed or floating type would not survive.
  EXPECT_EQ(start.seed, 18446744073709551615ull);
  EXPECT_EQ(start.scene, "GameOver");
  EXPECT_EQ(start.level, 12);
  // A std::map sorts by name, so the order of the setting lines does not show here. Negative
  // values are allowed.
  EXPECT_EQ(start.settings, (std::map<std::string, int>{{"sound", -4}, {"timerGuard", 1}}));
}

class ScriptRunTest : public ::testing::TestWithParam<RunCase> {};

// Parses and runs a row against a fresh FakeHost, then compares exit code, frames and, for a
// failing row, the start of the error.
TEST_P(ScriptRunTest, GivesEachCommandsInputToTheRightFrames) {
  const RunCase& c = GetParam();
  Script script;
  std::string error;
  // These rows fail while running, if at all. A row refused by parse stops here, before its frames
  // could be compared.
  ASSERT_TRUE(script.parse(c.text, "play.script", error)) << error;
  FakeHost host;
  // Holds for the whole table: "until Game" ends after three frames, and "until Never" names
  // "Game" as the scene it was still in. Rows of fewer frames never see the change.
  host.sceneChangesAfter = 3;
  EXPECT_EQ(script.run(host, error), c.exitCode);
  // Checked for failing rows as well, which proves that nothing after the failing line reached the
  // host: expect_fails has a second "frames 1" but a single frame.
  EXPECT_EQ(host.frames, c.frames);
  if (c.exitCode != 0) {
    EXPECT_THAT(error, StartsWith(c.error));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ScriptRunTest, ::testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

// The script mixes the forms a comment can take: a line of its own, one after a command, and one
// that touches the last word. "ad close#now" must reach the extension as "ad close". Lines of
// spaces and tabs count as blank, and indented commands still run.
TEST(ScriptTest, CommentsAndBlankLinesAreIgnored) {
  Script script;
  Lines ran;
  addAdCommand(script, &ran);
  std::string error;
  ASSERT_TRUE(script.parse("# a run\n\n   \t\nframes 2   # two frames\n  snapshot\nad close#now\n", "s", error))
      << error;
  FakeHost host;
  EXPECT_EQ(script.run(host, error), 0);
  // The snapshot and the ad command take no frame of their own, so the two frames come from
  // "frames 2" alone.
  EXPECT_EQ(host.frames.size(), 2u);
  EXPECT_EQ(host.snapshots, 1);
  EXPECT_EQ(ran, Lines{"ad close"});
}

// The scene never changes here because sceneChangesAfter keeps its -1, so the wait can end by time
// alone.
TEST(ScriptTest, UntilWithoutALimitGivesUpAfterTenMinutes) {
  Script script;
  std::string error;
  ASSERT_TRUE(script.parse("until Never", "s", error));
  FakeHost host;
  EXPECT_EQ(script.run(host, error), 1);
  // 600 s at 0.25 s a frame is 2400 frames, and the run gives up after the one that goes past the
  // limit. The quarter second adds up without rounding, so the count is exact.
  EXPECT_EQ(host.frames.size(), 2401u);
  EXPECT_EQ(error, "s:1: until Never: still in \"Menu\" after 600 s");
}

// An expected nullptr becomes JSON null, which is what a path that leads nowhere must give.
struct ValueCase {
  const char* name;
  const char* path;
  ordered_json expected;
};

// Shared by the path cases and never changed. array() says outright that bricks is a list, where
// bare braces would leave the library to deduce array or object from their shape.
const ordered_json kEvent = {
    {"scene", "Game"},
    {"objects", {{"ball", 1}, {"brick", 12}}},
    {"state", {{"lives", 3}, {"player", "Ann"}, {"paused", false}, {"paddle", {{"x", 1.5}}}}},
    {"bricks", ordered_json::array({{{"index", 4}}, {{"index", 9}}})},
};

class ValueAtTest : public ::testing::TestWithParam<ValueCase> {};

// A path is split at dots, and a number picks an array item counting from 0, so bricks.1.index is
// 9. Stepping into a plain number, past the end of an array or into an array by word gives null
// instead of an error.
TEST_P(ValueAtTest, ReadsThePath) {
  EXPECT_EQ(engine::headless::valueAt(kEvent, GetParam().path), GetParam().expected);
}

// The objects section has a rule of its own: a tag that is absent reads as 0, so a script can
// expect that no bricks are left. The rule covers the tag itself and not a path below it, so
// objects.ball.x is null.
INSTANTIATE_TEST_SUITE_P(Cases, ValueAtTest,
                         ::testing::Values(ValueCase{"top_level", "scene", "Game"},
                                           ValueCase{"nested", "state.lives", 3},
                                           ValueCase{"deeper", "state.paddle.x", 1.5},
                                           ValueCase{"boolean", "state.paused", false},
                                           ValueCase{"missing_key", "state.score", nullptr},
                                           ValueCase{"missing_section", "level.number", nullptr},
                                           ValueCase{"through_a_number", "state.lives.max", nullptr},
                                           ValueCase{"tag_present", "objects.brick", 12},
                                           ValueCase{"tag_absent_counts_zero", "objects.item", 0},
                                           ValueCase{"not_a_tag_below_objects", "objects.ball.x", nullptr},
                                           ValueCase{"array_item", "bricks.1.index", 9},
                                           ValueCase{"array_item_out_of_range", "bricks.2.index", nullptr},
                                           ValueCase{"array_item_not_a_number", "bricks.x", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// Reading absent names as zero belongs to objects alone. In an event that lacks that section, a
// missing value or a missing section stays null.
TEST(ValueAtWithoutObjectsTest, MissingPathIsNull) {
  const ordered_json event = {{"scene", "Menu"}, {"state", {{"lives", 3}}}};
  EXPECT_EQ(engine::headless::valueAt(event, "state.score"), nullptr);
  EXPECT_EQ(engine::headless::valueAt(event, "level"), nullptr);
}

// One comparison, read as actual, operator, expected, with the result it must give.
struct CompareCase {
  const char* name;
  ordered_json actual;
  const char* op;
  ordered_json expected;
  bool holds;
};

class CompareValuesTest : public ::testing::TestWithParam<CompareCase> {};

// The values are printed on failure, because the row's name alone would not show which numbers
// were compared.
TEST_P(CompareValuesTest, Compares) {
  const CompareCase& c = GetParam();
  EXPECT_EQ(engine::headless::compareValues(c.actual, c.op, c.expected), c.holds)
      << c.actual.dump() << " " << c.op << " " << c.expected.dump();
}

// Equality of numbers allows a small error: 0.10000001 passes for 0.1, while 0.1002 does not. The
// allowance grows with the values, so 1000.05 still equals 1000 though it is 0.05 away. "<=" and
// ">=" share the allowance. Text compares with text, in alphabetical order for "<", and booleans
// can be equal but have no order. For "==", different kinds don't match: null is not 0, and the
// text "3" is not the number 3.
INSTANTIATE_TEST_SUITE_P(Cases, CompareValuesTest,
                         ::testing::Values(CompareCase{"equal_within_tolerance", 0.10000001, "==", 0.1, true},
                                           CompareCase{"equal_beyond_tolerance", 0.1002, "==", 0.1, false},
                                           CompareCase{"tolerance_scales_with_size", 1000.05, "==", 1000, true},
                                           CompareCase{"int_and_float", 3, "==", 3.0, true},
                                           CompareCase{"not_equal_needs_a_real_difference", 2.99999999, "!=", 3, false},
                                           CompareCase{"not_equal", 4, "!=", 3, true},
                                           CompareCase{"less_is_strict", 3, "<", 3, false},
                                           CompareCase{"less", 2, "<", 3, true},
                                           CompareCase{"at_most_within_tolerance", 3.00001, "<=", 3, true},
                                           CompareCase{"at_least", 2.99999, ">=", 3, true},
                                           CompareCase{"greater_is_strict", 3, ">", 3, false},
                                           CompareCase{"greater", 5, ">", 3, true},
                                           CompareCase{"strings_equal", "Menu", "==", "Menu", true},
                                           CompareCase{"strings_differ", "Menu", "!=", "Game", true},
                                           CompareCase{"strings_order", "Ann", "<", "Bob", true},
                                           CompareCase{"booleans_equal", true, "==", true, true},
                                           CompareCase{"booleans_differ", false, "==", true, false},
                                           CompareCase{"booleans_have_no_order", false, "<", true, false},
                                           CompareCase{"null_is_not_zero", nullptr, "==", 0, false},
                                           CompareCase{"text_is_not_a_number", "3", "==", 3, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
