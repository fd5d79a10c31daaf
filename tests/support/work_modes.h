// The ways this build can run background work, for tests that must hold in each: a
// build with worker threads has both, one without has only the inline mode.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/main_thread_queue.h"

namespace testing_support {

using WorkMode = engine::MainThreadQueue::WorkMode;

inline std::vector<WorkMode> workModes() {
  if (engine::MainThreadQueue::kWorkerThreads) return {WorkMode::Worker, WorkMode::Inline};
  return {WorkMode::Inline};
}

inline std::string workModeName(const testing::TestParamInfo<WorkMode>& info) {
  return info.param == WorkMode::Worker ? "Worker" : "Inline";
}

}  // namespace testing_support
