#include "platform/core/main_thread_queue.h"

#include <chrono>
#include <utility>

namespace engine {

MainThreadQueue::MainThreadQueue(WorkMode mode) : mode_(kWorkerThreads ? mode : WorkMode::Inline) {}

void MainThreadQueue::post(double dueTime, std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back({dueTime, {}, std::move(task)});
}

void MainThreadQueue::postAfterWork(double dueTime, std::function<void()> work, std::function<void()> task) {
  Task entry{dueTime, {}, std::move(task)};
  if (mode_ == WorkMode::Inline) {
    entry.work = std::move(work);
  } else {
#if BRICKFALL_WORKER_THREADS
    entry.worker = std::async(std::launch::async, std::move(work));
#endif
  }
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(entry));
}

bool MainThreadQueue::finishWork(Task& task) const {
  if (task.work) {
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
    if (finishWork(task))
      task.run();
    else
      deferred.push_back(std::move(task));
  }
  if (deferred.empty()) return;
  std::lock_guard lock(mutex_);
  tasks_.insert(tasks_.begin(), std::make_move_iterator(deferred.begin()), std::make_move_iterator(deferred.end()));
}

bool MainThreadQueue::empty() const {
  std::lock_guard lock(mutex_);
  return tasks_.empty();
}

}  // namespace engine
