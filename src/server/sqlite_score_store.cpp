// The SQLite store is the game's own leaderboard store, so a best is kept exactly as on
// the player's device.
#include <sqlite3.h>

#include <mutex>

#include "platform/gameservices/leaderboard_store.h"
#include "server/score_store.h"
#include "server/stores.h"

namespace server {

namespace {

// The replays behind the bests, in a file of their own beside the scores ("FILE-replays"):
// the scores file stays the game's own leaderboard, small and quick to rank, and a
// replay written never holds the lock a score's write needs.
class SqliteReplays {
 public:
  explicit SqliteReplays(const std::string& path) : path_(path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK ||
        sqlite3_busy_timeout(db_, 5000) != SQLITE_OK ||
        sqlite3_exec(db_,
                     "CREATE TABLE IF NOT EXISTS replays(leaderboard TEXT NOT NULL, player TEXT NOT NULL,"
                     " score INTEGER NOT NULL, replay TEXT NOT NULL, PRIMARY KEY(leaderboard, player))",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
      problem_ = "cannot open the replays file " + path + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
      sqlite3_close(db_);
      db_ = nullptr;
    }
  }
  ~SqliteReplays() { sqlite3_close(db_); }
  SqliteReplays(const SqliteReplays&) = delete;
  SqliteReplays& operator=(const SqliteReplays&) = delete;
  const std::string& problem() const { return problem_; }

  bool keep(const std::string& leaderboard, const std::string& player, std::int64_t score, const std::string& replay,
            std::string& error) {
    std::lock_guard lock(mutex_);
    sqlite3_stmt* statement = prepare(
        "INSERT INTO replays(leaderboard, player, score, replay) VALUES (?1, ?2, ?3, ?4)"
        " ON CONFLICT(leaderboard, player) DO UPDATE SET score = excluded.score, replay = excluded.replay"
        " WHERE excluded.score > replays.score",
        leaderboard, player, error);
    if (!statement) return false;
    sqlite3_bind_int64(statement, 3, score);
    sqlite3_bind_text(statement, 4, replay.data(), static_cast<int>(replay.size()), SQLITE_TRANSIENT);
    const bool done = sqlite3_step(statement) == SQLITE_DONE;
    if (!done) error = std::string("cannot keep the replay: ") + sqlite3_errmsg(db_);
    sqlite3_finalize(statement);
    return done;
  }

  std::optional<std::string> find(const std::string& leaderboard, const std::string& player, std::string& error) {
    std::lock_guard lock(mutex_);
    sqlite3_stmt* statement =
        prepare("SELECT replay FROM replays WHERE leaderboard = ?1 AND player = ?2", leaderboard, player, error);
    if (!statement) return std::nullopt;
    std::optional<std::string> replay;
    const int step = sqlite3_step(statement);
    if (step == SQLITE_ROW)
      replay.emplace(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                     static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
    else if (step != SQLITE_DONE)
      error = std::string("cannot read the replay: ") + sqlite3_errmsg(db_);
    sqlite3_finalize(statement);
    return replay;
  }

 private:
  // The statement with the leaderboard and the player bound as ?1 and ?2.
  sqlite3_stmt* prepare(const char* sql, const std::string& leaderboard, const std::string& player,
                        std::string& error) {
    if (!db_) {
      error = problem_;
      return nullptr;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
      error = std::string("cannot read the replays file: ") + sqlite3_errmsg(db_);
      sqlite3_finalize(statement);
      return nullptr;
    }
    sqlite3_bind_text(statement, 1, leaderboard.data(), static_cast<int>(leaderboard.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, player.data(), static_cast<int>(player.size()), SQLITE_TRANSIENT);
    return statement;
  }

  std::string path_;
  sqlite3* db_ = nullptr;
  std::string problem_;
  std::mutex mutex_;
};

class SqliteScoreStore final : public ScoreStore {
 public:
  explicit SqliteScoreStore(const std::string& path) : store_(path), replays_(path + "-replays") {}
  bool usable() const { return store_.usable() && replays_.problem().empty(); }
  std::string problem() const { return store_.usable() ? replays_.problem() : store_.problem(); }

  bool keepReplay(const std::string& leaderboard, const std::string& player, std::int64_t score,
                  const std::string& replay, std::string& error) override {
    return replays_.keep(leaderboard, player, score, replay, error);
  }

  std::optional<std::string> replayOf(const std::string& leaderboard, const std::string& player,
                                      std::string& error) override {
    return replays_.find(leaderboard, player, error);
  }

  std::optional<RankedScore> submit(const std::string& leaderboard, const std::string& player, std::int64_t score,
                                    std::string& error) override {
    if (!store_.submit(leaderboard, player, score)) {
      error = store_.problem();
      return std::nullopt;
    }
    auto entry = best(leaderboard, player, error);
    if (!entry && error.empty()) error = "the score was saved but cannot be read back";
    return entry;
  }

  std::optional<std::vector<RankedScore>> top(const std::string& leaderboard, int limit, std::string& error) override {
    std::vector<RankedScore> out;
    for (const auto& row : store_.top(leaderboard, limit)) out.push_back({row.rank, row.player, row.score});
    if (!store_.problem().empty()) {
      error = store_.problem();
      return std::nullopt;
    }
    return out;
  }

  std::optional<RankedScore> best(const std::string& leaderboard, const std::string& player,
                                  std::string& error) override {
    const auto entry = store_.entryOf(leaderboard, player);
    if (!entry) {
      error = store_.problem();
      return std::nullopt;
    }
    return RankedScore{entry->rank, entry->player, entry->score};
  }

 private:
  gameservices::LeaderboardStore store_;
  SqliteReplays replays_;
};

}  // namespace

std::unique_ptr<ScoreStore> openSqliteStore(const std::string& path, std::string& error) {
  auto store = std::make_unique<SqliteScoreStore>(path);
  if (!store->usable()) {
    error = store->problem();
    return nullptr;
  }
  return store;
}

}  // namespace server
