// Hands work from other threads (service clients) to the frame loop. Each task
// carries the game time at which it becomes due and, optionally, a future that the
// background work completes; the loop drains due tasks between two frames, waiting
// for their background work if it has not finished yet. Tying completion to game
// time rather than wall time keeps headless runs repeatable frame for frame.
#pragma once

#include <functional>
#include <future>
#include <mutex>
#include <vector>

namespace engine {

class MainThreadQueue {
 public:
  // Thread-safe. `dueTime` is in game seconds; `ready` may be left invalid.
  void post(double dueTime, std::function<void()> task, std::shared_future<void> ready = {});

  // Frame loop only: runs every task due at `now`, in posting order.
  void drainDue(double now);

  // Frame loop only: whether any task is still waiting.
  bool empty() const;

 private:
  struct Task {
    double dueTime;
    std::function<void()> run;
    std::shared_future<void> ready;
  };
  mutable std::mutex mutex_;
  std::vector<Task> tasks_;
};

}  // namespace engine
