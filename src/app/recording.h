// The session's recording and the replays a run plays. Every session is recorded as
// it is played (platform/headless/replay.h): `--record FILE` writes it at the end, and
// every finished game's replay is kept beside the leaderboard, the last 20, and goes to
// the online scoreboard when there is one. A script that begins with a build line is a
// replay: it plays on the seed, scene, level and settings it names, in a private data
// folder, so playing it never touches the player's own settings or leaderboard.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "platform/core/log.h"
#include "platform/core/main_thread_queue.h"
#include "platform/headless/replay.h"
#include "platform/headless/script.h"

// How many finished games' replays the game keeps.
inline constexpr int kKeptReplays = 20;

// A data folder of a replay's own, removed with it.
class ReplayFolder {
 public:
  // Makes the folder with the settings file; null with a message when it cannot.
  static std::unique_ptr<ReplayFolder> make(const std::map<std::string, int>& settings,
                                            const std::map<std::string, std::string>& texts, std::string& error);
  ~ReplayFolder();
  ReplayFolder(const ReplayFolder&) = delete;
  ReplayFolder& operator=(const ReplayFolder&) = delete;
  std::string settingsPath() const { return path_ + "/settings.json"; }

 private:
  explicit ReplayFolder(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// Takes what a script's start says into `options`: a replay from another build is
// refused, naming both. Makes a replay's private folder in `folder`.
bool applyScriptStart(const engine::headless::ScriptStart& start, const std::string& source, Options& options,
                      std::unique_ptr<ReplayFolder>& folder, std::string& error);

struct FinishedGame {
  std::int64_t score = 0;
  std::string replay;
};

class SessionRecording {
 public:
  // `keptReplaysDir` empty: no finished game is kept.
  SessionRecording(const engine::headless::ReplayStart& start, std::string keptReplaysDir,
                   engine::MainThreadQueue& mainThread, engine::Log& log);

  // The duration the loop gives a frame the clock measured as `seconds`.
  double frameDuration(double seconds) const;
  void command(const std::string& line) { recorder_.command(line); }
  void frame(double seconds, const engine::InputEvents& events, const std::vector<std::uint64_t>& late) {
    recorder_.frame(seconds, events, late);
  }
  // After the frame in which a game began from `start` (the state the games before it
  // left): a later game's replay is its own part of the recording after that frame,
  // under a head of its own. The first game's replay starts with the session.
  void gameStarted(engine::headless::ReplayStart start);
  // After the frame in which a game finished with `score`: its replay is its part of the
  // recording up to that frame, kept in the background straight from the recording's
  // file. The replay's text is made only when `withText` (it goes to the scoreboard).
  FinishedGame gameFinished(std::int64_t score, bool withText);
  // The session up to the last frame.
  std::string text() const { return recorder_.text(); }
  // Writes the whole session; false with a message when it cannot.
  bool write(const std::string& path, std::string& error) const;

 private:
  engine::headless::ReplayRecorder recorder_;
  bool measured_;
  std::string keptReplaysDir_;
  engine::MainThreadQueue& mainThread_;
  engine::Log& log_;
  bool finishedAny_ = false;
  // Where the replay of the game being played begins in the recording, and its head
  // (empty: the recording's own, from its start).
  std::uint64_t gameFrom_ = 0;
  std::string gameHead_;
};
