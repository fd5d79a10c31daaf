/*
 * Judges a replay in two stages: a scan of its text that refuses what cannot count or would cost
 * too much, then a full play in a child process. ReplayChecker::check() runs the scan on the
 * caller's thread, queues the replay and blocks until a worker has called play(). That starts this
 * same program with --play-replay, feeds it the replay on standard input and turns its exit status
 * and JSON answer into a Verdict. playReplayChild() is the other end of that exchange, so the two
 * must agree on statuses, field names and streams. Workers and callers share only the job queue
 * and the stopping flag, both guarded by the mutex.
 */
#include "server/replay_check.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <utility>

#include "app/app.h"
#include "game/finished_game.h"
#include "platform/headless/replay.h"
#include "platform/headless/script.h"
#include "state/daily_run.h"

extern char** environ;

namespace server {

namespace {

// Output past this size is still read, so the child never blocks on a full pipe, but it is thrown
// away. An answer cut short no longer parses as JSON and ends as a Failed verdict.
constexpr std::size_t kMostAnswerBytes = 64 * 1024;
// The end of the error output is kept, not its start, because lastLine() takes the message from
// there.
constexpr std::size_t kKeptErrorBytes = 4096;

Verdict verdict(Verdict::Kind kind, std::string detail, std::int64_t score = 0) {
  Verdict out;
  out.kind = kind;
  out.score = score;
  out.detail = std::move(detail);
  return out;
}

// Meant for messages only: %g keeps six significant digits, so 5400 stays 5400 but 1234567 becomes
// 1.23457e+06.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// The last line the child wrote to its error output, without the program's name.
std::string lastLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // Two lines "loading" and "brickfall: bad word" come out as "bad word": the earlier line goes
  // here, the 11 characters of the program's name next.
  if (const auto newline = text.rfind('\n'); newline != std::string::npos) text.erase(0, newline + 1);
  if (text.rfind("brickfall: ", 0) == 0) text.erase(0, 11);
  return text.empty() ? "no message" : text;
}

// Owns both ends and closes what is still open when it leaves scope, which covers the early
// returns in play(). O_CLOEXEC keeps the ends out of a child that another worker starts at the
// same moment; a write end held there would delay the end of file.
struct Pipe {
  int read = -1, write = -1;
  bool open() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    read = ends[0];
    write = ends[1];
    return true;
  }
  // Setting the descriptor to -1 prevents a second close by the destructor, and poll() skips
  // negative descriptors, so play() can leave closed ends in its list.
  static void close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  ~Pipe() {
    close(read);
    close(write);
  }
};

// One of the game's scenes by name; never a path or a file.
bool plainSceneName(const std::vector<std::string>& args) {
  // The allowed characters leave out the slash and the dot, so Level_1 passes while ../Level_1 or
  // Level.json is refused.
  return args.size() == 1 && !args[0].empty() &&
         args[0].find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") ==
             std::string::npos;
}

}  // namespace

const char* verdictReason(Verdict::Kind kind) {
  switch (kind) {
    case Verdict::Kind::Finished: return "finished";
    case Verdict::Kind::Unfinished: return "not a finished game";
    case Verdict::Kind::PartGame: return "not a whole game";
    case Verdict::Kind::OtherBuild: return "replay from another build";
    case Verdict::Kind::Malformed: return "malformed";
    case Verdict::Kind::TooLong: return "too long";
    case Verdict::Kind::Failed: return "server failure";
  }
  return "server failure";
}

// Returns nothing when the replay may be played, otherwise the refusal. The cheapest tests come
// first: the size, then one pass over the lines, then the measured extent.
std::optional<Verdict> precheck(std::string_view replay, const CheckLimits& limits, const std::string& build) {
  using Kind = Verdict::Kind;
  if (replay.size() > limits.replayBytes)
    return verdict(Kind::TooLong, "the replay has " + std::to_string(replay.size()) + " bytes; at most " +
                                      std::to_string(limits.replayBytes) + " are played");
  // The lines one at a time: a check holds one line's words, never the whole replay's.
  std::optional<Verdict> refusal;
  bool first = true, seeded = false;
  // A later game of a session carries over the state its session left; it counts only
  // when that is a new game's: its first lives, and a score at 0 or set to 0 as it starts.
  std::map<std::string, std::pair<int, std::string>> carriedGame;  // name: line, value
  engine::headless::forEachScriptLine(replay, [&](const engine::headless::ScriptLine& line) {
    const auto at = "line " + std::to_string(line.number) + ": ";
    // Only the first line takes this branch, and it returns before the rules for later lines. With
    // no line at all, first stays true and the test after the scan refuses the replay.
    if (std::exchange(first, false)) {
      if (line.command != "build" || line.args.size() != 1)
        refusal = verdict(Kind::Malformed, "not a replay: it does not begin with the build that recorded it");
      else if (line.args[0] != build)
        refusal = verdict(Kind::OtherBuild, "recorded by build " + line.args[0] + "; this server plays build " + build);
      return !refusal;
    }
    seeded = seeded || line.command == "seed";
    // A later carry line for the same name replaces the earlier one, so the last value is judged,
    // and its line number goes into the message. The verdict must wait until the scan ends, since
    // totalScore depends on scoreGuard, which may come after it.
    if (line.command == "carry" && line.args.size() == 3 && line.args[0] == "game")
      carriedGame[line.args[1]] = {line.number, line.args[2]};
    // A score counts for a whole game played in the replay: one that starts new, on the
    // menu or at level 1, and not from a run saved earlier (whose score the replay never made).
    if (line.command == "level" && !(line.args.size() == 1 && line.args[0] == "1"))
      refusal = verdict(Kind::PartGame, at + "the replay starts at a later level; a score counts from level 1");
    else if (line.command == "scene" && !plainSceneName(line.args))
      // The game's scenes only: a scene file's path would have the player read files of the server's.
      refusal = verdict(Kind::Malformed, at + "a replay starts in one of the game's scenes");
    else if (line.command == "scene" && line.args[0] != "Menu" && line.args[0] != "SampleScene")
      refusal = verdict(Kind::PartGame, at + "the replay starts in " + line.args[0] + ", not at the start of a game");
    else if (line.command == "setting" &&
             (line.args.empty() ||
              (line.args[0] != "timerGuard" && line.args[0] != "sound" && line.args[0] != "controls")))
      refusal = verdict(Kind::PartGame, at + "the replay starts from a saved run (setting " +
                                            (line.args.empty() ? "" : line.args[0]) +
                                            "); a score counts for a game played from its start");
    return !refusal;
  });
  if (refusal) return refusal;
  if (first) return verdict(Kind::Malformed, "not a replay: it does not begin with the build that recorded it");
  // A name that was never carried gives an empty string, which the tests below take as no
  // objection.
  const auto carried = [&](const std::string& name) {
    const auto it = carriedGame.find(name);
    return it == carriedGame.end() ? std::string() : it->second.second;
  };
  if (!carried("lives").empty() && carried("lives") != "3")
    return verdict(Kind::PartGame, "line " + std::to_string(carriedGame["lives"].first) +
                                       ": the game begins with lives carried over; a score counts from a new game");
  // A carried totalScore of 500 is refused on its own but accepted when scoreGuard is carried as
  // 1. The values are compared as text, so a score written 00 does not count as 0.
  if (!carried("totalScore").empty() && carried("totalScore") != "0" && carried("scoreGuard") != "1")
    return verdict(Kind::PartGame, "line " + std::to_string(carriedGame["totalScore"].first) +
                                       ": the game begins with a score carried over; a score counts from 0");
  // Without its seed a replay would be played with a new one each time, and the same
  // bytes could get a different verdict on another try.
  if (!seeded)
    return verdict(Kind::Malformed, "the replay has no seed line: the game it records cannot be played again");
  std::string fault;
  const auto extent = engine::headless::replayExtent(replay, fault);
  if (!extent) return verdict(Kind::Malformed, "line " + fault);
  // Frames and seconds need separate limits: 2,000,000 frames of 0.001 s last only 2000 s, yet
  // each must be played. A replay exactly at a limit passes.
  if (extent->frames > limits.frames)
    return verdict(Kind::TooLong, "the replay has " + std::to_string(extent->frames) + " frames; at most " +
                                      std::to_string(limits.frames) + " are played");
  if (extent->seconds > limits.gameSeconds)
    return verdict(Kind::TooLong, "the replay lasts " + number(extent->seconds) + " s of game time; at most " +
                                      number(limits.gameSeconds) + " s are played");
  if (extent->longestFrame > limits.longestFrame)
    return verdict(Kind::Malformed, "a frame of " + number(extent->longestFrame) + " s: a game's frames last at most " +
                                        number(limits.longestFrame) + " s");
  // A check costs by its frames; frames that no input plays (a menu or a pause left
  // standing) cost the same and prove nothing, so they are priced before playing.
  if (extent->longestIdleRun > limits.idleFrames)
    return verdict(Kind::TooLong, "the replay has " + std::to_string(extent->longestIdleRun) +
                                      " frames in a row without input; a game leaves at most " +
                                      std::to_string(limits.idleFrames));
  // The allowance grows with the input. If idleFrames were 1000 and framesPerInput 100, a replay
  // with 20 inputs could have 1000 + 100 * 20 = 3000 frames. This catches idle stretches that are
  // each short enough for the test above but add up.
  if (extent->frames > limits.idleFrames + limits.framesPerInput * extent->inputs)
    return verdict(Kind::TooLong, "the replay has " + std::to_string(extent->frames) + " frames for " +
                                      std::to_string(extent->inputs) + " lines of input; a game plays at most " +
                                      std::to_string(limits.framesPerInput) + " frames per input beyond " +
                                      std::to_string(limits.idleFrames));
  return std::nullopt;
}

// Hashes the words of each line as the script reader gives them, not the raw bytes, so differences
// that the reader drops do not change the digest.
std::string gameDigest(std::string_view replay) {
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  auto add = [&state](const std::string& text) {
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  };
  engine::headless::forEachScriptLine(replay, [&](const engine::headless::ScriptLine& line) {
    add(line.command);
    // The space and the newline mark where words and lines end: without them "ab c" and "a bc"
    // would feed the same bytes to the hash.
    for (const std::string& arg : line.args) add(" " + arg);
    add("\n");
    return true;
  });
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  // Two hex digits for each of the 32 digest bytes and a closing null: 65 characters.
  char text[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(text, sizeof text, digest, sizeof digest);
  return text;
}

ReplayChecker::ReplayChecker(std::string program, std::string assetsDir, std::string build, CheckLimits limits,
                             int workers, std::size_t queueLimit)
    : program_(std::move(program)),
      assetsDir_(std::move(assetsDir)),
      build_(std::move(build)),
      limits_(limits),
      queueLimit_(queueLimit) {
  // Threads start in the body, after the members in the initializer list are set, because work()
  // reads them at once.
  for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

// Workers leave only when the queue is empty, so jobs already queued are still played and their
// callers answered. No check() may begin after this point, as no worker might be left to answer
// it. The flag is set under the mutex so that a worker about to sleep cannot miss it.
ReplayChecker::~ReplayChecker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  jobsWaiting_.notify_all();
  for (auto& worker : workers_) worker.join();
}

// No value means the queue is full and the replay was not judged. The limit counts waiting jobs
// only: with 4 workers and a limit of 256, up to 260 replays can be in hand.
std::optional<Verdict> ReplayChecker::check(std::string replay) {
  if (auto refused = precheck(replay, limits_, build_)) return refused;
  std::future<Verdict> answer;
  {
    std::lock_guard lock(mutex_);
    if (jobs_.size() >= queueLimit_) return std::nullopt;
    jobs_.push_back({std::move(replay), {}});
    // The future is taken while the lock is held; once it is released, a worker may move the job
    // out of the queue.
    answer = jobs_.back().verdict.get_future();
  }
  jobsWaiting_.notify_one();
  return answer.get();
}

void ReplayChecker::work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      jobsWaiting_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Played outside the lock, so other workers and callers go on while this child runs.
    job.verdict.set_value(play(job.replay));
  }
}

Verdict ReplayChecker::play(const std::string& replay) const {
  using Kind = Verdict::Kind;
  Pipe input, output, errors;
  if (!input.open() || !output.open() || !errors.open()) return verdict(Kind::Failed, "cannot make pipes");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the order they are added, so the pipe ends are copied to 0, 1 and 2 before
  // everything from 3 up is closed.
  posix_spawn_file_actions_adddup2(&actions, input.read, 0);
  posix_spawn_file_actions_adddup2(&actions, output.write, 1);
  posix_spawn_file_actions_adddup2(&actions, errors.write, 2);
  // The child holds none of the server's sockets or files.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  const std::string cpu = std::to_string(limits_.cpuSeconds);
  std::vector<std::string> words = {program_, "--play-replay", "--assets", assetsDir_, "--cpu-seconds", cpu};
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  // These pointers lead into the strings of words, which must stay unchanged until posix_spawn()
  // has returned.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program_.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return verdict(Kind::Failed, "cannot start the replay player");
  // The parent gives up the child's ends. If it kept the write ends, reading would never reach the
  // end of file, and the loop below would run until the deadline.
  Pipe::close(input.read);
  Pipe::close(output.write);
  Pipe::close(errors.write);
  ::fcntl(input.write, F_SETFL, O_NONBLOCK);

  std::string answer, errorText;
  std::size_t written = 0;
  bool killed = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits_.wallSeconds);
  while (output.read >= 0 || errors.read >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(child, SIGKILL);
      killed = true;
      break;
    }
    // All three pipes are served together: sending the whole replay first could deadlock, with the
    // child stuck on a full output pipe while the parent waits for it to read.
    pollfd fds[3] = {{output.read, POLLIN, 0}, {errors.read, POLLIN, 0}, {input.write, POLLOUT, 0}};
    if (::poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    if (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) {
      const ssize_t n = ::write(input.write, replay.data() + written, replay.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // A write that fails for good, as when the child has exited early, ends the sending but not
      // the check; the child's status and messages still decide the verdict.
      if (n < 0 && errno != EAGAIN) written = replay.size();
      // Closing the pipe is what tells the child that the replay is complete, since it reads to
      // the end of file before playing.
      if (written == replay.size()) Pipe::close(input.write);
    }
    char buffer[8192];
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? output.read : errors.read;
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) {
        Pipe::close(fd);
        continue;
      }
      std::string& into = i == 0 ? answer : errorText;
      into.append(buffer, static_cast<std::size_t>(n));
      if (i == 0 && answer.size() > kMostAnswerBytes) answer.resize(kMostAnswerBytes);
      if (i == 1 && errorText.size() > kKeptErrorBytes) errorText.erase(0, errorText.size() - kKeptErrorBytes);
    }
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Only the CPU limit speaks of the replay; a kill for wall time or memory speaks of the
  // machine, and the same replay may pass on another try.
  if (!killed && WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
    return verdict(Kind::TooLong, "playing the replay took more CPU time than a check may take");
  // Tested before the general signal case, which would otherwise report the parent's own SIGKILL
  // as signal 9.
  if (killed) return verdict(Kind::Failed, "the replay player ran out of wall-clock time");
  if (WIFSIGNALED(status))
    return verdict(Kind::Failed, "the replay player stopped on signal " + std::to_string(WTERMSIG(status)));
  const int exitStatus = WEXITSTATUS(status);
  if (exitStatus == 2) return verdict(Kind::Malformed, lastLine(errorText));
  if (exitStatus != 0) return verdict(Kind::Failed, "the replay could not be played: " + lastLine(errorText));
  // With exceptions turned off, bad JSON gives a discarded value, which is not an object and so
  // fails the next test.
  const auto outcome = nlohmann::json::parse(answer, nullptr, false);
  if (!outcome.is_object() || !outcome.contains("finished"))
    return verdict(Kind::Failed, "the replay player gave no outcome");
  if (!outcome["finished"].get<bool>())
    return verdict(Kind::Unfinished, "the replay ends in the scene " + outcome.value("scene", std::string("?")) +
                                         ", not at the end of a game");
  Verdict finished = verdict(Kind::Finished, {}, outcome["score"].get<std::int64_t>());
  // The daily fields are filled as a pair or left alone, so a date never arrives without its seed.
  if (outcome.contains("daily") && outcome["daily"].is_string() && outcome.contains("dailySeed") &&
      outcome["dailySeed"].is_number_unsigned()) {
    finished.daily = outcome["daily"].get<std::string>();
    finished.dailySeed = outcome["dailySeed"].get<std::uint64_t>();
  }
  return finished;
}

int playReplayChild(const std::string& assetsDir, int cpuSeconds) {
  // The soft limit must stay below the hard one. With 60 s, SIGXCPU comes at 60 and ends the
  // child, which play() reports as TooLong; SIGKILL at 61 would be reported as a server failure.
  const rlimit cpu{static_cast<rlim_t>(cpuSeconds), static_cast<rlim_t>(cpuSeconds) + 1};
  ::setrlimit(RLIMIT_CPU, &cpu);
  const std::string replay((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  Options options;
  options.headless = true;
  options.assetsDir = assetsDir;
  App app(options);
  app.setScriptText(replay, "replay");
  const int status = app.run();
  if (status != 0) return status;
  const auto score = finishedGameScore(app.engine());
  // A game that ended with 0 points and one that did not end both give score 0; only finished
  // tells them apart.
  nlohmann::json outcome{{"finished", score.has_value()},
                         {"score", score.value_or(0)},
                         {"scene", app.engine().currentScene()},
                         {"frames", app.engine().frameCount()}};
  if (DailyRun::playing()) {
    outcome["daily"] = DailyRun::date;
    outcome["dailySeed"] = DailyRun::seed;
  }
  // play() parses the whole of standard output as one JSON value, so any other text printed there
  // would turn a good game into a Failed verdict.
  std::cout << outcome.dump() << std::endl;
  return 0;
}

}  // namespace server
