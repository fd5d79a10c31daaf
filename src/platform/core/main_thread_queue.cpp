#include "platform/core/main_thread_queue.h"

#include <chrono>
#include <system_error>
#include <utility>

namespace engine {

MainThreadQueue::MainThreadQueue(WorkMode mode) : mode_(kWorkerThreads ? mode : WorkMode::Inline) {}

void MainThreadQueue::post(double dueTime, std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back({dueTime, {}, {}, std::move(task), {}});
}

void MainThreadQueue::postAfterWork(double dueTime, std::function<void()> work, std::function<void()> task, Lane lane,
                                    std::function<bool()> inputReady) {
  Task entry{dueTime, {}, {}, std::move(task), {}};
  if (mode_ == WorkMode::Inline || inputReady) {
    entry.work = std::move(work);
    entry.inputReady = std::move(inputReady);
  } else {
#if BRICKFALL_WORKER_THREADS
    try {
      entry.worker = std::async(std::launch::async, work);
    } catch (const std::system_error&) {
      entry.work = std::move(work);  // no thread to be had: the frame loop does it when it is due
    }
#endif
  }
  std::lock_guard lock(mutex_);
  if (lane == Lane::Game) entry.number = gameTasksPosted_++;
  tasks_.push_back(std::move(entry));
}

std::uint64_t MainThreadQueue::gameTasksNumbered() const {
  std::lock_guard lock(mutex_);
  return gameTasksPosted_;
}

void MainThreadQueue::resumeNumbering(std::uint64_t count) {
  std::lock_guard lock(mutex_);
  gameTasksPosted_ = count;
}

bool MainThreadQueue::finishWork(Task& task) const {
  if (task.number && heldBack_.count(*task.number)) return false;
  if (task.work) {
    if (lateWork_ == LateWork::Defer && task.inputReady && !task.inputReady()) return false;
    std::exchange(task.work, {})();
    return true;
  }
#if BRICKFALL_WORKER_THREADS
  if (task.worker.valid()) {
    if (lateWork_ == LateWork::Defer && task.worker.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      return false;
    }
    task.worker.get();  // passes on what the work threw
  }
#endif
  return true;
}

void MainThreadQueue::drainDue(double now) {
  std::vector<Task> due;
  {
    std::lock_guard lock(mutex_);
    std::vector<Task> later;
    for (auto& task : tasks_) (task.dueTime <= now ? due : later).push_back(std::move(task));
    tasks_ = std::move(later);
  }
  // Tasks and inline work run without the lock, so they may post follow-up work.
  std::vector<Task> deferred;
  for (auto& task : due) {
    if (finishWork(task)) {
      task.run();
    } else {
      if (task.number) deferred_.push_back(*task.number);
      deferred.push_back(std::move(task));
    }
  }
  heldBack_.clear();
  if (deferred.empty()) return;
  std::lock_guard lock(mutex_);
  tasks_.insert(tasks_.begin(), std::make_move_iterator(deferred.begin()), std::make_move_iterator(deferred.end()));
}

std::vector<std::uint64_t> MainThreadQueue::takeDeferred() { return std::exchange(deferred_, {}); }

void MainThreadQueue::holdBack(std::uint64_t number) { heldBack_.insert(number); }

bool MainThreadQueue::empty() const {
  std::lock_guard lock(mutex_);
  return tasks_.empty();
}

}  // namespace engine
