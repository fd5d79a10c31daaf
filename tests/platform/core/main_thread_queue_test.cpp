#include "platform/core/main_thread_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/work_modes.h"

namespace engine {
namespace {

using testing_support::WorkMode;

// Plenty for a worker that has nothing left to do but finish; only a fault waits it out.
constexpr auto kPatience = std::chrono::seconds(20);

class MainThreadQueueTest : public testing::TestWithParam<WorkMode> {
 protected:
  MainThreadQueue queue_{GetParam()};
  std::vector<std::string> log_;
};

TEST_P(MainThreadQueueTest, TasksRunWhenDueInPostingOrderEachAfterItsWork) {
  std::atomic<bool> worked{false};
  queue_.post(0.5, [this] { log_.push_back("b"); });
  queue_.postAfterWork(
      0.25, [&worked] { worked = true; }, [this, &worked] { log_.push_back(worked ? "a" : "a before its work"); });
  queue_.post(0.25, [this] {
    log_.push_back("c");
    queue_.post(0.25, [this] { log_.push_back("posted by c"); });
  });
  queue_.postAfterWork(
      1.0, [] {}, [this] { log_.push_back("d"); });

  queue_.drainDue(0.125);
  EXPECT_TRUE(log_.empty());
  queue_.drainDue(0.25);
  EXPECT_EQ(log_, (std::vector<std::string>{"a", "c"}));
  queue_.drainDue(0.5);
  EXPECT_EQ(log_, (std::vector<std::string>{"a", "c", "b", "posted by c"}));
  EXPECT_FALSE(queue_.empty());
  queue_.drainDue(1.0);
  EXPECT_EQ(log_.back(), "d");
  EXPECT_TRUE(queue_.empty());
}

TEST_P(MainThreadQueueTest, WorkRunsOnAWorkerOrInlineOnTheFrameLoopWhenItsTaskIsDue) {
  const std::thread::id frameLoop = std::this_thread::get_id();
  std::atomic<bool> worked{false};
  std::thread::id workedOn;
  queue_.postAfterWork(
      1.0,
      [&] {
        workedOn = std::this_thread::get_id();
        worked = true;
      },
      [] {});
  queue_.drainDue(0.5);
  if (GetParam() == WorkMode::Inline) {
    EXPECT_FALSE(worked) << "inline work waits for its due time";
  }
  queue_.drainDue(1.0);
  ASSERT_TRUE(worked);
  EXPECT_EQ(workedOn == frameLoop, GetParam() == WorkMode::Inline);
}

// A headless frame waits instead, so the task lands at its due time whatever the
// worker's speed, and a run repeats frame for frame.
TEST_P(MainThreadQueueTest, AWaitingFrameRunsEveryTaskAtItsDueTime) {
  queue_.setLateWork(MainThreadQueue::LateWork::Wait);
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  queue_.postAfterWork(
      0.5, [opened] { opened.wait_for(kPatience); }, [this] { log_.push_back("written"); });
  std::thread opener([&gate] { gate.set_value(); });
  queue_.drainDue(0.5);
  opener.join();
  EXPECT_EQ(log_, std::vector<std::string>{"written"});
  EXPECT_TRUE(queue_.empty());
}

// A frame that a display paces never waits for a worker: the task whose work is late
// keeps its place and runs in the first frame after the work has finished.
TEST(MainThreadQueue, ADeferringFrameNeverWaitsForLateWork) {
  if (!MainThreadQueue::kWorkerThreads) GTEST_SKIP() << "inline work is never late";
  MainThreadQueue queue(WorkMode::Worker);
  std::vector<std::string> log;
  queue.setLateWork(MainThreadQueue::LateWork::Defer);
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  queue.postAfterWork(
      0.5, [opened] { opened.wait_for(kPatience); }, [&log] { log.push_back("late"); });
  queue.post(0.5, [&log] { log.push_back("on time"); });

  queue.drainDue(0.5);
  queue.drainDue(0.75);
  EXPECT_EQ(log, std::vector<std::string>{"on time"});
  EXPECT_FALSE(queue.empty());

  gate.set_value();
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (log.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
    queue.drainDue(1.0);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"on time", "late"}));
  EXPECT_TRUE(queue.empty());
}

// A deferring frame names the Game-lane tasks it left for later (Private-lane ones take
// no number); a queue told to hold the same ones back in the same frames runs every
// task in the same frame as the first, in either work mode and without waiting.
TEST(MainThreadQueue, LateTasksAreNamedAndHeldBackTheSameWayInAReplay) {
  if (!MainThreadQueue::kWorkerThreads) GTEST_SKIP() << "inline work is never late";
  using Lane = MainThreadQueue::Lane;
  struct Frame {
    std::vector<std::string> ran;
    std::vector<std::uint64_t> late;
  };
  auto post = [](MainThreadQueue& queue, std::vector<std::string>& ran, std::shared_future<void> opened) {
    queue.postAfterWork(
        0.5, [opened] { opened.wait_for(kPatience); }, [&ran] { ran.emplace_back("slow"); });
    // Its timing is not replayed, so it writes nothing down.
    queue.postAfterWork(
        0.5, [] {}, [] {}, Lane::Private);
    queue.postAfterWork(
        0.5, [] {}, [&ran] { ran.emplace_back("quick"); });
  };

  MainThreadQueue recorded(WorkMode::Worker);
  recorded.setLateWork(MainThreadQueue::LateWork::Defer);
  std::promise<void> gate;
  std::vector<std::string> ran;
  post(recorded, ran, gate.get_future().share());
  std::vector<Frame> frames;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  // The quick work may be late too; the slow one stays late until the gate opens. The
  // recording goes on until every task has run, as a game's frames do.
  while (!recorded.empty() && std::chrono::steady_clock::now() < deadline) {
    ran.clear();
    recorded.drainDue(0.5);
    frames.push_back({ran, recorded.takeDeferred()});
    if (frames.size() == 3) gate.set_value();
    std::this_thread::yield();
  }
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(frames[0].late.front(), 0u) << "the slow task is the Game lane's first";
  for (const Frame& f : frames)
    for (std::uint64_t number : f.late) EXPECT_LE(number, 1u) << "the Private task has no number";

  for (WorkMode mode : testing_support::workModes()) {
    MainThreadQueue replay(mode);
    std::promise<void> open;
    open.set_value();
    std::vector<std::string> replayed;
    post(replay, replayed, open.get_future().share());
    for (const Frame& f : frames) {
      replayed.clear();
      for (std::uint64_t number : f.late) replay.holdBack(number);
      replay.drainDue(0.5);
      EXPECT_EQ(replayed, f.ran);
    }
    EXPECT_TRUE(replay.empty());
  }
}

// Work that reads a file still on its way (the page's download after its first frame)
// does not run on what stands there before it: a deferring frame leaves its task for
// later, named as late, until the file is in, and a replay that holds it back in the
// same frames runs it in the same frame, its input there from the start.
TEST_P(MainThreadQueueTest, WorkWaitsForItsInputToArriveAndIsNamedLateMeanwhile) {
  struct Frame {
    std::vector<std::string> ran;
    std::vector<std::uint64_t> late;
  };
  std::string file = "empty";
  bool arrived = false;
  std::string read;
  queue_.setLateWork(MainThreadQueue::LateWork::Defer);
  queue_.postAfterWork(
      0.5, [&] { read = file; }, [&] { log_.push_back("read " + read); }, MainThreadQueue::Lane::Game,
      [&arrived] { return arrived; });
  queue_.post(0.5, [this] { log_.emplace_back("on time"); });
  std::vector<Frame> frames;
  for (int frame = 0; frame < 4; ++frame) {
    if (frame == 2) {
      file = "the picture";
      arrived = true;
    }
    log_.clear();
    queue_.drainDue(0.5 + frame * 0.25);
    frames.push_back({log_, queue_.takeDeferred()});
  }
  ASSERT_EQ(frames[0].ran, std::vector<std::string>{"on time"});
  EXPECT_EQ(frames[0].late, std::vector<std::uint64_t>{0});
  EXPECT_EQ(frames[1].late, std::vector<std::uint64_t>{0});
  EXPECT_EQ(frames[2].ran, std::vector<std::string>{"read the picture"});
  EXPECT_TRUE(frames[2].late.empty());
  EXPECT_TRUE(queue_.empty());

  MainThreadQueue replay(GetParam());
  const std::string whole = "the picture";
  std::string replayRead;
  std::vector<std::string> replayed;
  replay.postAfterWork(
      0.5, [&] { replayRead = whole; }, [&] { replayed.push_back("read " + replayRead); });
  replay.post(0.5, [&replayed] { replayed.emplace_back("on time"); });
  for (std::size_t frame = 0; frame < frames.size(); ++frame) {
    replayed.clear();
    for (std::uint64_t number : frames[frame].late) replay.holdBack(number);
    replay.drainDue(0.5 + static_cast<double>(frame) * 0.25);
    EXPECT_EQ(replayed, frames[frame].ran) << "frame " << frame;
  }
}

// A waiting frame has nothing to wait for: it runs the work on what is there.
TEST_P(MainThreadQueueTest, AWaitingFrameRunsWorkWhoseInputIsNotInAtItsDueTime) {
  queue_.setLateWork(MainThreadQueue::LateWork::Wait);
  queue_.postAfterWork(
      0.5, [this] { log_.emplace_back("worked"); }, [this] { log_.emplace_back("ran"); }, MainThreadQueue::Lane::Game,
      [] { return false; });
  queue_.drainDue(0.5);
  EXPECT_EQ(log_, (std::vector<std::string>{"worked", "ran"}));
}

INSTANTIATE_TEST_SUITE_P(Modes, MainThreadQueueTest, testing::ValuesIn(testing_support::workModes()),
                         testing_support::workModeName);

}  // namespace
}  // namespace engine
