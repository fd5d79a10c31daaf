#include "app/recording.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/build_identity.h"
#include "game/game_behaviours.h"

namespace fs = std::filesystem;

namespace {

std::string at(const std::string& source, int line) { return source + ":" + std::to_string(line) + ": "; }

bool writeWhole(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

// A name that sorts by when the game finished: UTC date, time and milliseconds.
std::string keptReplayName(std::int64_t score) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  char name[96];
  std::snprintf(name, sizeof name, "%s-%03lld-score-%lld.replay", stamp, static_cast<long long>(millis),
                static_cast<long long>(score));
  return name;
}

// Writes the replay into `dir` and leaves only the newest kKeptReplays there; returns
// what went wrong, or empty.
std::string keepReplay(const std::string& dir, const std::string& name, const std::string& replay) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  const fs::path path = fs::path(dir) / name;
  const fs::path temporary = fs::path(dir) / ("." + name + ".tmp");
  if (!writeWhole(temporary.string(), replay)) return "cannot write " + temporary.string();
  fs::rename(temporary, path, ec);
  if (ec) return "cannot keep " + path.string() + ": " + ec.message();
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.is_regular_file() && entry.path().extension() == ".replay") kept.push_back(entry.path());
  std::sort(kept.begin(), kept.end());
  for (std::size_t i = 0; i + kKeptReplays < kept.size(); ++i) fs::remove(kept[i], ec);
  return {};
}

}  // namespace

std::unique_ptr<ReplayFolder> ReplayFolder::make(const std::map<std::string, int>& settings, std::string& error) {
  std::string pattern = (fs::temp_directory_path() / "brickfall-replay-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    error = "cannot make a folder for the replay in " + fs::temp_directory_path().string();
    return nullptr;
  }
  std::unique_ptr<ReplayFolder> folder(new ReplayFolder(pattern));
  if (!settings.empty() && !writeWhole(folder->settingsPath(), nlohmann::json(settings).dump() + "\n")) {
    error = "cannot write " + folder->settingsPath();
    return nullptr;
  }
  return folder;
}

ReplayFolder::~ReplayFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

bool applyScriptStart(const engine::headless::ScriptStart& start, const std::string& source, Options& options,
                      std::unique_ptr<ReplayFolder>& folder, std::string& error) {
  if (start.build && *start.build != buildIdentity()) {
    error = at(source, start.buildLine) + "this replay was recorded by build " + *start.build + "; this is build " +
            buildIdentity() + ", which cannot play it exactly";
    return false;
  }
  if (start.level && *start.level > lastGameLevel()) {
    error = at(source, start.levelLine) + "level " + std::to_string(*start.level) +
            " is not a level of this game (1.." + std::to_string(lastGameLevel()) + ")";
    return false;
  }
  if (start.seed) options.seed = start.seed;
  if (start.scene) options.scene = *start.scene;
  if (start.level) options.level = start.level;
  if (!start.build) return true;
  folder = ReplayFolder::make(start.settings, error);
  if (!folder) return false;
  options.prefs = folder->settingsPath();
  return true;
}

SessionRecording::SessionRecording(const engine::headless::ReplayStart& start, std::string keptReplaysDir,
                                   engine::MainThreadQueue& mainThread, engine::Log& log)
    : recorder_(start),
      measured_(start.measuredFrames),
      keptReplaysDir_(std::move(keptReplaysDir)),
      mainThread_(mainThread),
      log_(log) {}

double SessionRecording::frameDuration(double seconds) const {
  return measured_ ? engine::headless::ReplayRecorder::wholeMicroseconds(seconds) : seconds;
}

const FinishedGame& SessionRecording::gameFinished(std::int64_t score) {
  last_ = {score, recorder_.text()};
  if (!keptReplaysDir_.empty()) {
    auto problem = std::make_shared<std::string>();
    mainThread_.postAfterWork(
        0.0,
        [problem, dir = keptReplaysDir_, name = keptReplayName(score), replay = last_.replay] {
          *problem = keepReplay(dir, name, replay);
        },
        [problem, &log = log_] {
          if (!problem->empty()) log.warning("the game's replay was not kept: " + *problem);
        },
        engine::MainThreadQueue::Lane::Private);
  }
  return last_;
}

bool SessionRecording::write(const std::string& path, std::string& error) const {
  if (writeWhole(path, recorder_.text())) return true;
  error = "cannot write the replay file " + path;
  return false;
}
