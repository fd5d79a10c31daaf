#include "app/recording.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
#include "platform/engine/file_replace.h"

namespace fs = std::filesystem;

namespace {

std::string at(const std::string& source, int line) { return source + ":" + std::to_string(line) + ": "; }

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
  std::string problem;
  if (from < 0) {
    problem = engine::replaceFile(path.string(), text);
  } else {
    problem = engine::replaceFile(path.string(), [&](int fd) {
      std::vector<char> chunk(1 << 16);
      for (std::uint64_t done = 0; done < bytes;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), bytes - done));
        const ssize_t got = pread(from, chunk.data(), want, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return got < 0 ? errno : EIO;
        if (const int error = engine::writeAll(fd, {chunk.data(), static_cast<std::size_t>(got)}); error != 0)
          return error;
        done += static_cast<std::uint64_t>(got);
      }
      return 0;
    });
  }
  if (!problem.empty()) return "cannot write " + path.string() + ": " + problem;
  if (!replaced.empty() && replaced != name) fs::remove(fs::path(dir) / replaced, ec);
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.is_regular_file() && entry.path().extension() == ".replay") kept.push_back(entry.path());
  std::sort(kept.begin(), kept.end());
  for (std::size_t i = 0; i + kKeptReplays < kept.size(); ++i) fs::remove(kept[i], ec);
  return {};
}

// Removes what interrupted keeps left in `dir`: the temporary files of replays being
// kept whose process is gone, and the ".NAME.replay.tmp" of earlier builds.
void removeAbandonedKeeps(const std::string& dir) {
  engine::removeAbandonedTemporaries(dir, [](std::string_view name) { return name.ends_with(".replay"); });
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(".") && name.ends_with(".replay.tmp")) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

}  // namespace

std::unique_ptr<ReplayFolder> ReplayFolder::make(const std::map<std::string, int>& settings, std::string& error) {
  std::string pattern = (fs::temp_directory_path() / "brickfall-replay-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    error = "cannot make a folder for the replay in " + fs::temp_directory_path().string();
    return nullptr;
  }
  std::unique_ptr<ReplayFolder> folder(new ReplayFolder(pattern));
  if (settings.empty()) return folder;
  if (const std::string problem = engine::replaceFile(folder->settingsPath(), nlohmann::json(settings).dump() + "\n");
      !problem.empty()) {
    error = "cannot write " + folder->settingsPath() + ": " + problem;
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
      log_(log) {
  if (!keptReplaysDir_.empty()) removeAbandonedKeeps(keptReplaysDir_);
}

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
  const std::string problem = engine::replaceFile(path, text());
  if (problem.empty()) return true;
  error = "cannot write the replay file " + path + ": " + problem;
  return false;
}
