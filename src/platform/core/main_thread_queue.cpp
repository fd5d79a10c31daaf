#include "platform/core/main_thread_queue.h"

#include <utility>

namespace engine {

void MainThreadQueue::post(double dueTime, std::function<void()> task, std::shared_future<void> ready) {
  std::lock_guard lock(mutex_);
  tasks_.push_back({dueTime, std::move(task), std::move(ready)});
}

void MainThreadQueue::drainDue(double now) {
  std::vector<Task> due;
  {
    std::lock_guard lock(mutex_);
    std::vector<Task> later;
    for (auto& task : tasks_) (task.dueTime <= now ? due : later).push_back(std::move(task));
    tasks_ = std::move(later);
  }
  // Tasks run without the lock, so they may post follow-up work.
  for (auto& task : due) {
    if (task.ready.valid()) task.ready.wait();
    task.run();
  }
}

bool MainThreadQueue::empty() const {
  std::lock_guard lock(mutex_);
  return tasks_.empty();
}

}  // namespace engine
