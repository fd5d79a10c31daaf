#include "app/recording.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "app/build_identity.h"
#include "game/game_behaviours.h"
#include "platform/engine/file_replace.h"
#include "state/daily_run.h"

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

// Copies bytes [from, to) of the file `source` into `fd`; 0 or the errno of the failure.
int copyRange(int source, std::uint64_t from, std::uint64_t to, int fd) {
  std::vector<char> chunk(1 << 16);
  for (std::uint64_t done = from; done < to;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), to - done));
    const ssize_t got = pread(source, chunk.data(), want, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got < 0 ? errno : EIO;
    if (const int error = engine::writeAll(fd, {chunk.data(), static_cast<std::size_t>(got)}); error != 0) return error;
    done += static_cast<std::uint64_t>(got);
  }
  return 0;
}

// Writes the replay, `head` and then bytes [from, to) of the file `source` (or `text` when
// there is no file), into `dir`, and leaves only the newest kKeptReplays there; returns
// what went wrong, or empty.
std::string keepReplay(const std::string& dir, const std::string& name, const std::string& head, int source,
                       std::uint64_t from, std::uint64_t to, const std::string& text) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  const fs::path path = fs::path(dir) / name;
  std::string problem =
      source < 0 ? engine::replaceFile(path.string(), head + text) : engine::replaceFile(path.string(), [&](int fd) {
        const int error = engine::writeAll(fd, head);
        return error != 0 ? error : copyRange(source, from, to, fd);
      });
  if (!problem.empty()) return "cannot write " + path.string() + ": " + problem;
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
  if (file.empty()) return folder;
  if (const std::string problem = engine::replaceFile(folder->settingsPath(), file.dump() + "\n"); !problem.empty()) {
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
      log_(log) {
  if (!keptReplaysDir_.empty()) removeAbandonedKeeps(keptReplaysDir_);
}

double SessionRecording::frameDuration(double seconds) const {
  return measured_ ? engine::headless::ReplayRecorder::wholeMicroseconds(seconds) : seconds;
}

void SessionRecording::gameStarted(engine::headless::ReplayStart start) {
  if (!finishedAny_) return;
  start.frameDt = recorder_.standingFrameDt();
  start.measuredFrames = measured_;
  gameFrom_ = recorder_.seal();
  gameHead_ = engine::headless::ReplayRecorder::head(start);
}

FinishedGame SessionRecording::gameFinished(std::int64_t score, bool withText) {
  const std::uint64_t bytes = recorder_.seal();
  FinishedGame game{score, withText ? gameHead_ + recorder_.text(gameFrom_) : std::string()};
  if (!keptReplaysDir_.empty()) {
    auto problem = std::make_shared<std::string>();
    // The work reads its own handle of the file: the recording goes on writing its end.
    // Without worker threads (the page) the work runs on the frame loop anyway, and the
    // page's file system reads a duplicated handle back empty: the text is taken now.
    int source = -1;
    if (engine::MainThreadQueue::kWorkerThreads && recorder_.file() >= 0) source = dup(recorder_.file());
    mainThread_.postAfterWork(
        0.0,
        [problem, dir = keptReplaysDir_, name = keptReplayName(score), head = gameHead_, source, from = gameFrom_,
         bytes, text = source < 0 ? recorder_.text(gameFrom_) : std::string()] {
          *problem = keepReplay(dir, name, head, source, from, bytes, text);
          if (source >= 0) close(source);
        },
        [problem, &log = log_] {
          if (!problem->empty()) log.warning("the game's replay was not kept: " + *problem);
        },
        engine::MainThreadQueue::Lane::Private);
  }
  // Until the next game begins, its replay would be the whole session's.
  finishedAny_ = true;
  gameFrom_ = 0;
  gameHead_.clear();
  return game;
}

bool SessionRecording::write(const std::string& path, std::string& error) const {
  const std::string problem = engine::replaceFile(path, text());
  if (problem.empty()) return true;
  error = "cannot write the replay file " + path + ": " + problem;
  return false;
}
