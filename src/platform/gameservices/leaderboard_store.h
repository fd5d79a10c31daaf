// The leaderboards on this device: each player's best score per leaderboard, kept in
// one SQLite file. A file that is damaged, not a leaderboard, or from a newer game
// leaves the store unusable and untouched, so the scores in it are never lost to a
// repair attempt. On the device a file that another program holds locked is never waited
// for: the call that meets the lock fails at once, and the next call tries again.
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

// How a leaderboard file is shared with other programs. The device's default never
// waits. A server's file, read by backups and by people while scores land, keeps a
// write-ahead log, so a reader never holds up a write, and waits up to `busyTimeoutMs`
// for another program's write.
struct FileSharing {
  bool writeAheadLog = false;
  int busyTimeoutMs = 0;
};

// Safe to use from several threads at once; calls are serialised on one connection.
// Every call blocks for its file work, so the game makes them off the frame loop.
class LeaderboardStore {
 public:
  using Clock = std::function<std::int64_t()>;  // when a score is achieved, in ms

  // Opens the file at `path`, creating it when missing. `clock` stamps each new best
  // score, which breaks ties between equal scores (the earlier one ranks higher).
  explicit LeaderboardStore(std::string path, Clock clock = unixMilliseconds, FileSharing sharing = {});
  ~LeaderboardStore();
  LeaderboardStore(const LeaderboardStore&) = delete;
  LeaderboardStore& operator=(const LeaderboardStore&) = delete;

  // Open, and found to be a sound leaderboard.
  bool usable() const { return db_ != nullptr; }
  // Found unusable for good: this store never opens the file again.
  bool broken() const { return broken_; }
  // Why the last call failed, naming the file; empty after one that succeeded.
  const std::string& problem() const { return problem_; }

  // Keeps `score` if it beats the player's best on that leaderboard. False when the
  // store is unusable or the write failed; nothing is changed then.
  bool submit(const std::string& leaderboard, const std::string& player, std::int64_t score);
  // The best `count` players, best first: higher score, then earlier, then by name.
  // Empty when the store cannot be read (see problem()).
  std::vector<LeaderboardEntry> top(const std::string& leaderboard, int count);
  std::optional<int> rankOf(const std::string& leaderboard, const std::string& player);
  // The player's best score on that leaderboard with its rank; none when there is none
  // or it cannot be read (see problem()).
  std::optional<LeaderboardEntry> entryOf(const std::string& leaderboard, const std::string& player);

  static std::int64_t unixMilliseconds();

  // The SQL of the ranked reads ($1 the leaderboard; $2 the row count or the player),
  // which the scoreboard server's PostgreSQL store shares.
  static const char* const kTopQuery;
  static const char* const kEntryQuery;

 private:
  // Opens and checks the file unless it is open already or broken. A lock leaves it
  // closed for the next call to try again; any other fault marks it broken.
  bool open();
  bool checkFile();
  bool applySharing();
  bool createIfEmpty();
  bool checkScoresTable();
  bool execute(const char* sql);
  // Runs `body` between BEGIN IMMEDIATE and COMMIT; rolls back when either fails.
  bool transaction(const std::string& what, const std::function<bool()>& body);
  // Record why `what` failed and return false: failed() from the connection's last
  // error, which must be read before anything else runs on it; refused() for a file
  // that is not what the store needs.
  bool failed(const std::string& what);
  bool refused(const std::string& what);

  const std::string path_;
  sqlite3* db_ = nullptr;
  bool broken_ = false;
  bool locked_ = false;  // the last failure met another program's lock
  std::string problem_;
  Clock clock_;
  const FileSharing sharing_;
  std::mutex mutex_;
};

// One more connection to a file that a LeaderboardStore has opened and checked, for the
// ranked reads alone: with a write-ahead log (FileSharing) readers run beside each other
// and beside the store's writes. Calls on one reader are serialised.
class LeaderboardReader {
 public:
  LeaderboardReader(std::string path, int busyTimeoutMs);
  ~LeaderboardReader();
  LeaderboardReader(const LeaderboardReader&) = delete;
  LeaderboardReader& operator=(const LeaderboardReader&) = delete;

  bool usable() const { return db_ != nullptr; }
  // Why it cannot be opened, naming the file.
  const std::string& problem() const { return problem_; }
  // As the store's; none with a message naming the file when the read failed.
  std::optional<std::vector<LeaderboardEntry>> top(const std::string& leaderboard, int count, std::string& error);
  // None without a message: the player has no score there.
  std::optional<LeaderboardEntry> entryOf(const std::string& leaderboard, const std::string& player,
                                          std::string& error);

 private:
  bool fail(std::string& error) const;

  const std::string path_;
  sqlite3* db_ = nullptr;
  std::string problem_;
  std::mutex mutex_;
};

}  // namespace gameservices
