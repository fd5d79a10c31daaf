// The online scoreboard's client. Every finished game goes to the scoreboard server
// with its replay, which the server plays again before it takes the score. A report is
// first written to the outbox on disk and then sent; while the server cannot be reached
// it waits there and is sent at the next try (every half minute of play, and at the
// next start), so none is lost. A report the server refuses is moved aside, never sent
// again. All file and network work is background work on the queue's Private lane: it
// never holds a frame up and never changes what the game does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/log.h"
#include "platform/core/main_thread_queue.h"

namespace gameservices {

struct ScoreboardConfig {
  std::string url;             // the server, e.g. http://127.0.0.1:8080
  std::string outboxDir;       // where reports wait until the server has them
  double retrySeconds = 30.0;  // game time between tries while the server cannot be reached
};

struct ScoreReport {
  std::string player;
  std::string leaderboard;
  std::int64_t score = 0;
  std::string replay;
};

class ScoreboardClient {
 public:
  ScoreboardClient(ScoreboardConfig config, engine::MainThreadQueue& mainThread, std::function<double()> gameTime,
                   engine::Log& log);
  ~ScoreboardClient();
  ScoreboardClient(const ScoreboardClient&) = delete;
  ScoreboardClient& operator=(const ScoreboardClient&) = delete;

  void submit(ScoreReport report);

 private:
  struct Outbox;
  struct Round;
  // Sends what waits in the outbox, `report` first written into it when given.
  void trySending(std::shared_ptr<const ScoreReport> report);
  void heard(const Round& round);

  ScoreboardConfig config_;
  engine::MainThreadQueue& mainThread_;
  std::function<double()> gameTime_;
  engine::Log& log_;
  std::shared_ptr<Outbox> outbox_;
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
  bool retryPlanned_ = false;
};

}  // namespace gameservices
