// Runs the game in-process through the headless loop, as the command line would,
// with a script and a fresh process state, and hands back the trace.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/media_backends.h"
#include "play/level_layouts.h"

namespace testing_support {

struct GameRun {
  int exitCode = 0;
  std::vector<nlohmann::json> trace;

  // Every event of one kind, in order.
  std::vector<nlohmann::json> events(const std::string& kind) const;
  // The last state event (snapshot), or null.
  nlohmann::json lastState() const;
  // State events in order.
  std::vector<nlohmann::json> states() const { return events("state"); }
  // Scene names in the order they were loaded.
  std::vector<std::string> scenes() const;
};

// While it lives, every level is laid out as `layout`: a test that needs a particular
// field plays on its own, whatever the game's layouts become.
class FixtureLayout {
 public:
  explicit FixtureLayout(const LevelLayout& layout);
  ~FixtureLayout();
  FixtureLayout(const FixtureLayout&) = delete;
  FixtureLayout& operator=(const FixtureLayout&) = delete;

 private:
  LevelLayouts layouts_;
};

// A wedge of 52 single-hit bricks: columns 0, +1, -1, ..., +4, -4 hold 8, 7, 7, 6, 6, 5,
// 5, 4 and 4 bricks from the top row down, the outer columns none.
inline constexpr LevelLayout kWedgeLayout = {
    ".111111111.", ".111111111.", ".111111111.", ".111111111.",
    "..1111111..", "...11111...", "....111....", ".....1.....",
};

// Puts the game back to a fresh process: game state, level counters, class-level fields.
void resetProcessState();

// A new, empty temporary directory for this test (settings and leaderboard files).
std::string scratchDir();

// Runs `script` headless (seed 1, frame 1/60 unless the options say otherwise).
// Screenshots need `media` for their offscreen renderer.
GameRun runGame(const std::string& script, Options options = {}, MediaBackends* media = nullptr);

// Options for a headless run starting in `scene` (a name under assets/ or a fixture path).
Options headlessOptions(const std::string& scene = "SampleScene");

// The game's own assets folder.
std::string gameAssetsDir();

// Path of a fixture file under tests/fixtures/.
std::string fixture(const std::string& relative);

}  // namespace testing_support
