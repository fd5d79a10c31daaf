// Checking a claimed score by playing its replay again. Each replay is played by a
// child process of the server's own program (`brickfall-server --play-replay`), which
// runs the game headless, linked in as a library, once, and exits: the game keeps
// process-wide state (its game state, the level counters, the sound's class fields),
// so two games can never share a process, and a child that a hostile replay makes
// misbehave takes nothing else down. A fixed pool of worker threads each drives one
// child at a time; a replay is refused before it is played when it is too large, holds
// commands a recording never writes, or would take too much game time or too many
// frames, or too many frames for its input; a child that runs over its CPU time is
// refused as too long, and one that is killed otherwise (its wall-clock time on a loaded
// machine, the out-of-memory killer) is the server's failure, which the game tries again.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace server {

struct CheckLimits {
  std::size_t replayBytes = 8u << 20;
  // Of game time: the longest whole game the bots of the pace report play (all 30 levels,
  // up to 4,179 s) with room to spare.
  double gameSeconds = 90 * 60.0;
  std::uint64_t frames = 90 * 60ull * 250;  // frames as short as 4 ms for the whole game time
  double longestFrame = 0.1;                // seconds: the longest frame a window's clock gives
  // Frames with no input between them: a menu, a pause or an interlude left standing, up
  // to 15 minutes of a 120 Hz screen.
  std::uint64_t idleFrames = 15 * 60 * 120;
  // Beyond those, frames the input pays for: a game is steered many times a second (the
  // bots' input comes every 2 frames), a person's at least once in 100.
  std::uint64_t framesPerInput = 100;
  int cpuSeconds = 60;    // a child's CPU time
  int wallSeconds = 120;  // a child's life
};

struct Verdict {
  enum class Kind {
    Finished,    // the replay ends in a finished game with `score`
    Unfinished,  // it ends during a game (cut short)
    PartGame,    // it does not start a new game at level 1 (a saved run, a later level)
    OtherBuild,
    Malformed,
    TooLong,
    Failed,  // the server could not play it (its own fault): worth another try later
  };
  Kind kind = Kind::Failed;
  std::int64_t score = 0;
  std::string detail;
  // The finished game was a daily run: its date and the seed it was played on.
  std::string daily;
  std::uint64_t dailySeed = 0;
};

// The words a refusal gives as its reason.
const char* verdictReason(Verdict::Kind kind);

// What can be said of a replay without playing it; none when it must be played.
std::optional<Verdict> precheck(std::string_view replay, const CheckLimits& limits, const std::string& build);

// What tells one game from another: the SHA-256 (hex) of the replay's commands, one per
// line with single spaces, so that a copy with other comments or spacing is the same game.
std::string gameDigest(std::string_view replay);

class ReplayChecker {
 public:
  // `program` is this server's executable, `assetsDir` the game's assets and `build`
  // the build it plays.
  ReplayChecker(std::string program, std::string assetsDir, std::string build, CheckLimits limits, int workers,
                std::size_t queueLimit);
  ~ReplayChecker();
  ReplayChecker(const ReplayChecker&) = delete;
  ReplayChecker& operator=(const ReplayChecker&) = delete;

  // Blocks until the replay is checked (a replay refused by precheck() is never
  // played); none when too many wait already.
  std::optional<Verdict> check(std::string replay);
  const CheckLimits& limits() const { return limits_; }

 private:
  struct Job {
    std::string replay;
    std::promise<Verdict> verdict;
  };
  void work();
  Verdict play(const std::string& replay) const;

  const std::string program_;
  const std::string assetsDir_;
  const std::string build_;
  const CheckLimits limits_;
  const std::size_t queueLimit_;
  std::mutex mutex_;
  std::condition_variable jobsWaiting_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// The child's side: reads the replay from standard input, plays it and writes one JSON
// line with the outcome. Returns the exit status.
int playReplayChild(const std::string& assetsDir, int cpuSeconds);

}  // namespace server
