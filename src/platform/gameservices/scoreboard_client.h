// The online scoreboard's client. Every finished game goes to the scoreboard server
// with its replay, which the server plays again before it takes the score. A report is
// first written to the outbox on disk and then sent; while the server cannot be reached
// it waits there and is sent at the next try (every half minute of play, and at the
// next start), so none is lost. A report the server refuses is moved aside, never sent
// again. Each report is signed with the device's own key as it is sent (see
// score_signature.h). All file work is background work on the queue's Private
// lane and every post goes through the transport (scoreboard_transport.h): nothing holds a frame up or changes what the
// game does. The client also reads the server's boards for the leaderboard display.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/main_thread_queue.h"
#include "platform/gameservices/game_services.h"
#include "platform/gameservices/scoreboard_transport.h"

namespace gameservices {

struct ScoreboardConfig {
  std::string url;             // the server, e.g. http://127.0.0.1:8080
  std::string outboxDir;       // where reports wait until the server has them
  std::string keyFile;         // the device's key, which signs every report (made at the first start)
  double retrySeconds = 30.0;  // game time between tries while the server cannot be reached
};

struct ScoreReport {
  std::string player;
  std::string leaderboard;
  std::int64_t score = 0;
  std::string replay;
  std::string daily;  // YYYY-MM-DD: a daily game, for that date's board; empty: none
};

class ScoreboardClient final : public ServedBoards {
 public:
  ScoreboardClient(ScoreboardConfig config, engine::MainThreadQueue& mainThread, std::function<double()> gameTime,
                   engine::Log& log);
  ~ScoreboardClient() override;
  ScoreboardClient(const ScoreboardClient&) = delete;
  ScoreboardClient& operator=(const ScoreboardClient&) = delete;

  void submit(ScoreReport report);
  void readBoard(const std::string& leaderboardId, const std::string& daily, int limit,
                 std::function<void(ServedBoard)> done) override;

 private:
  struct Round;
  // Sends what waits in the outbox, the reports not yet written into it first. One
  // round at a time: a report submitted meanwhile waits for the next, which starts as
  // soon as this one ends.
  void trySending(std::shared_ptr<const ScoreReport> report);
  void startRound();
  // The steps of a round, on the frame loop; the file work between them is background work.
  void sendNext(const std::shared_ptr<Round>& round);
  void answered(const std::shared_ptr<Round>& round, ScoreboardAnswer answer);
  void endRound(const Round& round);
  // Runs `step` on the frame loop once `work` is done, unless the client has gone.
  void afterWork(std::function<void()> work, std::function<void()> step);

  ScoreboardConfig config_;
  std::string base_;  // the server's address, ending in '/'
  engine::MainThreadQueue& mainThread_;
  std::function<double()> gameTime_;
  engine::Log& log_;
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
  std::vector<std::shared_ptr<const ScoreReport>> unwritten_;
  unsigned written_ = 0;  // reports written by this run, for their file names
  bool sending_ = false;
  bool retryPlanned_ = false;
};

}  // namespace gameservices
