// Broken data and script files, played through the binary: each stops the run before
// its first frame with one line naming the file and where in it the fault is (data:
// status 1; scripts: FILE:LINE, status 2). Never a crash, never a game that stops
// half-way. The files under tests/fixtures/broken/ double as fuzzing seeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/game_harness.h"

using testing_support::CommandOutput;
using testing_support::fixture;
using testing_support::runCommand;
using testing_support::scratchDir;

namespace {

namespace fs = std::filesystem;

CommandOutput runBinary(const std::string& args) { return runCommand(std::string(BRICKFALL_BINARY) + " " + args); }

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

struct BrokenFile {
  const char* name;
  // A file under tests/fixtures/broken/, or empty when `write` makes it (files too
  // large to keep).
  const char* fixture;
  std::function<std::string()> write;
  // Where the file goes in a copy of the game's assets ("sprites/sprites.json"); empty:
  // it is played with --scene (data) or --script (scripts).
  const char* installAs;
  std::vector<std::string> mentions;
};

void PrintTo(const BrokenFile& c, std::ostream* out) { *out << c.name; }

const BrokenFile kBrokenData[] = {
    // Numbers too large for their type.
    {"SceneNumberOverflow", "scenes/camera_size_overflow.json", {}, "", {"camera_size_overflow.json: line 2", "1e999"}},
    {"TemplateNumberOverflow",
     "templates/gravity_overflow.json",
     {},
     "templates/gravity_overflow.json",
     {"gravity_overflow.json: line 1", "-1e999"}},
    {"SpriteTableNumberOverflow",
     "sprites/pixels_per_unit_overflow.json",
     {},
     "sprites/sprites.json",
     {"sprites.json: line 1", "1e999"}},
    {"ConfigNumberOverflow", "config/number_overflow.json", {}, "config.json", {"config.json: line 1", "1e999"}},
    {"ColourComponentWraps", "scenes/colour_component_wraps.json", {}, "", {"object 'Glow'", "field 'sprite.color'"}},
    {"WholeNumberWraps", "scenes/sprite_order_wraps.json", {}, "", {"object 'Stack'", "field 'sprite.order'"}},
    {"BehaviourWholeNumberWraps",
     "templates/index_wraps.json",
     {},
     "templates/index_wraps.json",
     {"index_wraps.json", "field 'index'", "4294967297"}},
    {"PositionBeyondFloat", "scenes/position_beyond_float.json", {}, "", {"object 'Far'", "field 'position'"}},
    {"VelocityBeyondFloat", "scenes/velocity_beyond_float.json", {}, "", {"object 'Rocket'", "field 'body.velocity'"}},
    {"TemplateNameTooLong", "scenes/template_name_too_long.json", {}, "", {"object 'Ball'", "field 'obstacle'"}},
    // Values that would break the physics once play starts.
    {"PaddleSpriteTooDense",
     "sprites/paddle_pixels_per_unit_1e6.json",
     {},
     "sprites/sprites.json",
     {"sprites.json", "sprite 'paddle'", "field 'pixelsPerUnit'"}},
    {"ZeroScale", "scenes/zero_scale.json", {}, "", {"object 'Flat'", "field 'scale'"}},
    {"TinyCollider", "scenes/tiny_collider.json", {}, "", {"object 'Speck'", "field 'colliders[0].size'"}},
    {"ColliderFarFromItsBody",
     "scenes/far_offset_collider.json",
     {},
     "",
     {"object 'Kite'", "field 'colliders[0].offset'"}},
    {"BallThatNeverMoves", "scenes/ball_without_bounce.json", {}, "", {"object 'Ball'", "field 'bounceForce'"}},
    // Nesting deep enough to overflow a recursive reader.
    {"DeepScene",
     "",
     [] {
       return R"({"camera": {"orthographicSize": 8}, "objects": [{"name": "Deep", "position": )" + nested(200000) +
              "}]}\n";
     },
     "",
     {"deep.json: line 1", "nested deeper than"}},
    // Loose checks.
    {"NullTemplate", "scenes/null_item_template.json", {}, "", {"object 'Ball'", "field 'item_fire_ball'", "null"}},
    {"FontAsNumber", "config/font_number.json", {}, "config.json", {"config.json", "field 'settings.font'", "255"}},
    {"NegativeLatency",
     "config/negative_latency.json",
     {},
     "config.json",
     {"config.json", "field 'settings.adLatencySeconds'", "-1"}},
    // A house ad's link is handed to the system's browser: only a web address will do.
    {"AdLinkToALocalFile",
     "config/ad_link_file.json",
     {},
     "config.json",
     {"config.json", "field 'houseAds.house_ad_1.link'", "http"}},
    {"AdCallToActionOffScreen",
     "config/ad_action_off_screen.json",
     {},
     "config.json",
     {"config.json", "field 'houseAds.house_ad_2.callToAction'", "[600,1200,320,320]"}},
};

const BrokenFile kBrokenScripts[] = {
    {"LatencyWithTrailingLetters", "scripts/ad_latency_suffix.txt", {}, "", {"ad_latency_suffix.txt:2:"}},
    {"InfiniteLatency", "scripts/ad_latency_infinite.txt", {}, "", {"ad_latency_infinite.txt:2:"}},
    {"DeepExpectedValue",
     "",
     [] { return "frames 1\nexpect scene == " + nested(100000) + "\n"; },
     "",
     {"deep.txt:2:", "nested deeper than"}},
};

// The path of the case's file, made in `dir` when the case writes it.
std::string caseFile(const BrokenFile& c, const std::string& dir, const std::string& extension) {
  if (*c.fixture) return fixture(std::string("broken/") + c.fixture);
  const std::string path = dir + "/deep" + extension;
  std::ofstream(path, std::ios::binary) << c.write();
  return path;
}

void expectOneLineNaming(const CommandOutput& out, const BrokenFile& c) {
  EXPECT_EQ(out.text.rfind("brickfall: ", 0), 0u) << out.text;
  EXPECT_EQ(std::count(out.text.begin(), out.text.end(), '\n'), 1) << "one line:\n" << out.text;
  for (const std::string& word : c.mentions) EXPECT_NE(out.text.find(word), std::string::npos) << out.text;
}

class BrokenDataTest : public ::testing::TestWithParam<BrokenFile> {};

// The bot plays from the menu into the first level, where a fault that slipped past the
// start would stop the game.
TEST_P(BrokenDataTest, StopsTheStartWithOneLineAndStatus1) {
  const BrokenFile& c = GetParam();
  const std::string dir = scratchDir();
  const std::string file = caseFile(c, dir, ".json");
  std::string args = "--headless --autoplay --max-frames 900 --prefs " + dir + "/settings.json";
  if (*c.installAs) {
    const std::string assets = dir + "/assets";
    fs::copy(BRICKFALL_ASSETS_DIR, assets, fs::copy_options::recursive);
    fs::copy_file(file, assets + "/" + c.installAs, fs::copy_options::overwrite_existing);
    args += " --assets " + assets;
  } else {
    args += " --scene " + file;
  }
  const CommandOutput out = runBinary(args);
  EXPECT_EQ(out.status, 1) << out.text;
  expectOneLineNaming(out, c);
}

INSTANTIATE_TEST_SUITE_P(Files, BrokenDataTest, ::testing::ValuesIn(kBrokenData),
                         [](const auto& info) { return std::string(info.param.name); });

class BrokenScriptTest : public ::testing::TestWithParam<BrokenFile> {};

TEST_P(BrokenScriptTest, StopsBeforeTheFirstFrameWithItsLineAndStatus2) {
  const BrokenFile& c = GetParam();
  const std::string dir = scratchDir();
  const CommandOutput out = runBinary("--headless --scene SampleScene --prefs " + dir + "/settings.json --script " +
                                      caseFile(c, dir, ".txt"));
  EXPECT_EQ(out.status, 2) << out.text;
  expectOneLineNaming(out, c);
}

INSTANTIATE_TEST_SUITE_P(Files, BrokenScriptTest, ::testing::ValuesIn(kBrokenScripts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
