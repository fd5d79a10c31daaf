#include "app/recording.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "app/build_identity.h"
#include "game/game_behaviours.h"
#include "state/daily_run.h"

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

// Writes the replay's first `bytes` bytes from the file `from` (or `text` when there is
// no file) into `dir`, removes `replaced`, and leaves only the newest kKeptReplays there;
// returns what went wrong, or empty.
std::string keepReplay(const std::string& dir, const std::string& name, int from, std::uint64_t bytes,
                       const std::string& text, const std::string& replaced) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  const fs::path path = fs::path(dir) / name;
  const fs::path temporary = fs::path(dir) / ("." + name + ".tmp");
  bool written = false;
  if (from < 0) {
    written = writeWhole(temporary.string(), text);
  } else if (std::FILE* out = std::fopen(temporary.c_str(), "wb")) {
    std::vector<char> chunk(1 << 16);
    std::uint64_t done = 0;
    while (done < bytes) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), bytes - done));
      const ssize_t got = pread(from, chunk.data(), want, static_cast<off_t>(done));
      if (got <= 0 || std::fwrite(chunk.data(), 1, static_cast<std::size_t>(got), out) != static_cast<std::size_t>(got))
        break;
      done += static_cast<std::uint64_t>(got);
    }
    written = std::fclose(out) == 0 && done == bytes;
  }
  if (!written) return "cannot write " + temporary.string();
  fs::rename(temporary, path, ec);
  if (ec) return "cannot keep " + path.string() + ": " + ec.message();
  if (!replaced.empty() && replaced != name) fs::remove(fs::path(dir) / replaced, ec);
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.is_regular_file() && entry.path().extension() == ".replay") kept.push_back(entry.path());
  std::sort(kept.begin(), kept.end());
  for (std::size_t i = 0; i + kKeptReplays < kept.size(); ++i) fs::remove(kept[i], ec);
  return {};
}

}  // namespace

std::unique_ptr<ReplayFolder> ReplayFolder::make(const std::map<std::string, int>& settings,
                                                 const std::map<std::string, std::string>& texts, std::string& error) {
  std::string pattern = (fs::temp_directory_path() / "brickfall-replay-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    error = "cannot make a folder for the replay in " + fs::temp_directory_path().string();
    return nullptr;
  }
  std::unique_ptr<ReplayFolder> folder(new ReplayFolder(pattern));
  nlohmann::json file = nlohmann::json(settings);
  for (const auto& [key, value] : texts) file[key] = value;
  if (!file.empty() && !writeWhole(folder->settingsPath(), file.dump() + "\n")) {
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
  if (start.daily && !isDailyDate(*start.daily)) {
    error = at(source, start.dailyLine) + "daily takes a date, YYYY-MM-DD, not \"" + *start.daily + "\"";
    return false;
  }
  if (start.today && !isDailyDate(*start.today)) {
    error = at(source, start.todayLine) + "today takes a date, YYYY-MM-DD, not \"" + *start.today + "\"";
    return false;
  }
  if (start.daily && start.level) {
    error = at(source, start.levelLine) + "a daily run starts at level 1: level does not go with daily";
    return false;
  }
  if (start.daily) options.daily = start.daily;
  if (start.today) options.today = *start.today;
  if (start.seed) options.seed = start.seed;
  if (start.scene) options.scene = *start.scene;
  if (start.level) options.level = start.level;
  if (!start.build) return true;
  folder = ReplayFolder::make(start.settings, start.textSettings, error);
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

FinishedGame SessionRecording::gameFinished(std::int64_t score, bool withText) {
  const std::uint64_t bytes = recorder_.seal();
  FinishedGame game{score, withText ? recorder_.text() : std::string()};
  if (!keptReplaysDir_.empty()) {
    auto problem = std::make_shared<std::string>();
    // The work reads its own handle of the file: the recording goes on writing its end.
    const int from = recorder_.file() >= 0 ? dup(recorder_.file()) : -1;
    const std::string name = keptReplayName(score);
    mainThread_.postAfterWork(
        0.0,
        [problem, dir = keptReplaysDir_, name, from, bytes, text = from < 0 ? recorder_.text() : std::string(),
         replaced = keptForThisSession_] {
          *problem = keepReplay(dir, name, from, bytes, text, replaced);
          if (from >= 0) close(from);
        },
        [problem, &log = log_] {
          if (!problem->empty()) log.warning("the game's replay was not kept: " + *problem);
        },
        engine::MainThreadQueue::Lane::Private);
    keptForThisSession_ = name;
  }
  return game;
}

bool SessionRecording::write(const std::string& path, std::string& error) const {
  if (writeWhole(path, text())) return true;
  error = "cannot write the replay file " + path;
  return false;
}
