// The leaderboards on this device: each player's best score per leaderboard, kept in
// one SQLite file. A file that cannot be opened or is damaged leaves the store
// unusable and untouched, so the scores in it are never lost to a repair attempt.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace gameservices {

struct LeaderboardEntry {
  int rank = 0;  // 1 is the best
  std::string player;
  std::int64_t score = 0;
  friend bool operator==(const LeaderboardEntry&, const LeaderboardEntry&) = default;
};

// Safe to use from several threads at once; calls are serialised on one connection.
class LeaderboardStore {
 public:
  using Clock = std::function<std::int64_t()>;  // when a score is achieved, in ms

  // Opens the file at `path`, creating it when missing. `clock` stamps each new best
  // score, which breaks ties between equal scores (the earlier one ranks higher).
  explicit LeaderboardStore(const std::string& path, Clock clock = unixMilliseconds);
  ~LeaderboardStore();
  LeaderboardStore(const LeaderboardStore&) = delete;
  LeaderboardStore& operator=(const LeaderboardStore&) = delete;

  bool usable() const { return db_ != nullptr; }
  // Why the store is unusable; empty when it is usable.
  const std::string& problem() const { return problem_; }

  // Keeps `score` if it beats the player's best on that leaderboard. False when the
  // store is unusable or the write failed; nothing is changed then.
  bool submit(const std::string& leaderboard, const std::string& player, std::int64_t score);
  // The best `count` players, best first: higher score, then earlier, then by name.
  std::vector<LeaderboardEntry> top(const std::string& leaderboard, int count) const;
  std::optional<int> rankOf(const std::string& leaderboard, const std::string& player) const;

  static std::int64_t unixMilliseconds();

 private:
  bool open(const std::string& path);
  bool ensureSchema();
  bool execute(const char* sql);
  // Runs `body` between BEGIN IMMEDIATE and COMMIT; rolls back when either fails.
  bool transaction(const std::function<bool()>& body);
  void fail(const std::string& what);

  sqlite3* db_ = nullptr;
  std::string problem_;
  Clock clock_;
  mutable std::mutex mutex_;
};

}  // namespace gameservices
