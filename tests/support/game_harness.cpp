/*
 * Runs the game inside the test process and turns its trace file into JSON events that tests can
 * query. runGame clears the process-wide statics, picks a scratch directory, plays the script
 * through an App, then parses the trace line by line into a GameRun, whose accessors filter it by
 * event kind. FixtureLayout works alongside by redirecting the global layoutsInPlay pointer, which
 * resetProcessState leaves alone, so it must be alive around the runGame call.
 */
#include "support/game_harness.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "services/sound_manager_script.h"
#include "state/daily_run.h"
#include "state/data_holder.h"
#include "state/level_controller.h"

// Declared a friend by DataHolder so tests can begin from a fresh process.
struct DataHolderTestAccess {
  static void reset() { DataHolder::instance.reset(); }
};

namespace testing_support {

namespace fs = std::filesystem;

std::vector<nlohmann::json> GameRun::events(const std::string& kind) const {
  std::vector<nlohmann::json> out;
  for (auto& e : trace)
    if (e.value("event", "") == kind) out.push_back(e);
  return out;
}

nlohmann::json GameRun::lastState() const {
  auto all = states();
  return all.empty() ? nlohmann::json() : all.back();
}

std::vector<std::string> GameRun::scenes() const {
  std::vector<std::string> out;
  for (auto& e : events("scene")) out.push_back(e["name"].get<std::string>());
  return out;
}

FixtureLayout::FixtureLayout(const LevelLayout& layout) {
  layouts_.fill(layout);
  layoutsInPlay = &layouts_;
}

// Goes back to the game's own table, not to the pointer found at construction, so keep only one
// fixture alive at a time.
FixtureLayout::~FixtureLayout() { layoutsInPlay = &levelLayouts; }

void resetProcessState() {
  DataHolderTestAccess::reset();
  LevelController::numLevel = 1;
  LevelController::lastLevel = 30;
  DailyRun::date.clear();
  DailyRun::level = 1;
  SoundManagerScript::breakSound = {};
  SoundManagerScript::audioSrc = {};
}

std::string scratchDir() {
  static std::atomic<int> counter{0};
  const fs::path dir =
      fs::temp_directory_path() / ("brickfall-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  // Process ids get reused, so a directory of this name may remain from an earlier run.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

std::string gameAssetsDir() { return BRICKFALL_ASSETS_DIR; }

std::string fixture(const std::string& relative) { return std::string(BRICKFALL_FIXTURES) + "/" + relative; }

Options headlessOptions(const std::string& scene) {
  Options o;
  o.headless = true;
  o.seed = 1;
  o.scene = scene;
  return o;
}

GameRun runGame(const std::string& script, Options options, MediaBackends* media) {
  resetProcessState();
  const std::string dir = scratchDir();
  // A caller's own prefs path is kept, which lets successive runs share settings; the trace path
  // is always replaced.
  if (options.prefs.empty()) options.prefs = dir + "/settings.json";
  options.trace = dir + "/trace.jsonl";
  options.headless = true;
  if (options.assetsDir.empty()) options.assetsDir = gameAssetsDir();
  GameRun run;
  {
    App app(options, media);
    app.setScriptText(script, "test-script");
    run.exitCode = app.run();
  }
  // The App is already destroyed here, so whatever it writes while closing is in the file.
  std::ifstream in(options.trace);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) run.trace.push_back(nlohmann::json::parse(line));
  return run;
}

}  // namespace testing_support
