// Hands work to the frame loop. Each task carries the game time at which it becomes
// due, and may come with background work (a file to read, a score to write) that must
// be done before it runs. That work runs on a worker thread, or, in a build without
// threads (BRICKFALL_WORKER_THREADS off: the web page), on the frame loop just before
// its task. Tying completion to game time rather than wall time keeps headless runs
// repeatable frame for frame either way.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#ifndef BRICKFALL_WORKER_THREADS
#error "BRICKFALL_WORKER_THREADS comes with bf_core"
#endif
#if BRICKFALL_WORKER_THREADS
#include <future>
#endif

namespace engine {

class MainThreadQueue {
 public:
  enum class WorkMode {
    Worker,  // a thread per piece of work; needs a build with worker threads
    Inline,  // on the frame loop, when its task comes due
  };
  static constexpr bool kWorkerThreads = BRICKFALL_WORKER_THREADS;
  static constexpr WorkMode kBuiltWorkMode = kWorkerThreads ? WorkMode::Worker : WorkMode::Inline;

  // What a frame does with a task that is due while its work still runs on a worker.
  enum class LateWork {
    Wait,   // waits for it, so every task runs at its due time and a headless run repeats
    Defer,  // leaves the task to the first frame after the work is done: frames that a
            // display paces never wait
  };

  // Whether a task's timing can change what the game does. The game's clients post on
  // the Game lane, whose tasks are numbered in posting order, so a recording can name
  // the ones a windowed frame left for later and a replay can leave the same ones in
  // the same frames. The app's own housekeeping (saving replays, the online scoreboard)
  // posts on the Private lane, which a replay does not have: it never shifts the numbers.
  enum class Lane { Game, Private };

  // A build without worker threads runs all work inline. A queue that goes away waits
  // for the work still running on its workers.
  explicit MainThreadQueue(WorkMode mode = kBuiltWorkMode);

  // Thread-safe. `dueTime` is in game seconds.
  void post(double dueTime, std::function<void()> task);
  // Thread-safe. Starts `work` in the background (inline: at `dueTime`); `task` runs on
  // the frame loop at `dueTime`, once `work` has returned. Work whose input is still on
  // its way (a file the page downloads after its first frame) comes with `inputReady`:
  // it then runs inline once that says so, and a frame that finds its task due before
  // then leaves it for later under LateWork::Defer (under Wait it runs all the same:
  // nothing arrives while a frame waits).
  void postAfterWork(double dueTime, std::function<void()> work, std::function<void()> task, Lane lane = Lane::Game,
                     std::function<bool()> inputReady = {});

  void setLateWork(LateWork lateWork) { lateWork_ = lateWork; }

  // Frame loop only. The numbers of the Game-lane tasks that drains have left for
  // later since the last call (a windowed recording keeps them).
  std::vector<std::uint64_t> takeDeferred();
  // Frame loop only. The next drain leaves the Game-lane task numbered `number` for
  // later, whether its work is done or not (a replay of that recording).
  void holdBack(std::uint64_t number);

  // The Game-lane tasks numbered so far; resumeNumbering() goes on from `count`, so a
  // replay that starts part-way through a session numbers its tasks as the session did.
  std::uint64_t gameTasksNumbered() const;
  void resumeNumbering(std::uint64_t count);

  // Frame loop only: runs every task due at `now`, in posting order; a deferred task
  // keeps its place for the next frame.
  void drainDue(double now);

  // Frame loop only: whether any task is still waiting.
  bool empty() const;

 private:
  struct Task {
    double dueTime;
    std::function<void()> work;        // inline work, not started yet
    std::function<bool()> inputReady;  // empty: the work's input is there
    std::function<void()> run;
    std::optional<std::uint64_t> number;  // Game-lane tasks with background work
#if BRICKFALL_WORKER_THREADS
    std::future<void> worker{};  // work started on a worker
#endif
  };
  // Gets the task's work done: runs it inline, or collects it from its worker, which
  // under LateWork::Wait means waiting for it. False when the task is deferred.
  bool finishWork(Task& task) const;

  WorkMode mode_;
  LateWork lateWork_ = LateWork::Wait;
  mutable std::mutex mutex_;
  std::vector<Task> tasks_;
  std::uint64_t gameTasksPosted_ = 0;
  std::vector<std::uint64_t> deferred_;
  std::set<std::uint64_t> heldBack_;
};

}  // namespace engine
