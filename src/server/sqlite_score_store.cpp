// The SQLite store is the game's own leaderboard store, so a best is kept exactly as on
// the player's device; only the file is shared as a server's is: a write-ahead log, a
// wait for another program's write, and ranked reads on connections of their own, so
// that reads run beside each other and beside the writes. The players' keys and the
// counted replays, which the game has no use for, live in tables of their own in the
// same file, on a connection of their own; the replays behind the bests, in a file of
// their own beside it.
#include <sqlite3.h>

#include <atomic>
#include <initializer_list>
#include <mutex>

#include "platform/gameservices/leaderboard_store.h"
#include "server/score_store.h"
#include "server/stores.h"

namespace server {

namespace {

using gameservices::LeaderboardReader;
using gameservices::LeaderboardStore;

constexpr const char* kIdentitySchema =
    "CREATE TABLE IF NOT EXISTS player_keys(player TEXT PRIMARY KEY, key TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS counted_replays(digest TEXT PRIMARY KEY, player TEXT NOT NULL);";

// The replays behind the bests, in a file of their own beside the scores ("FILE-replays"):
// the scores file stays the game's own leaderboard, small and quick to rank, and a
// replay written never holds the lock a score's write needs.
class SqliteReplays {
 public:
  SqliteReplays(const std::string& path, int timeoutMs) : path_(path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK ||
        sqlite3_busy_timeout(db_, timeoutMs) != SQLITE_OK ||
        sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK ||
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
  SqliteScoreStore(const std::string& path, const StoreLimits& limits)
      : path_(path),
        store_(path, LeaderboardStore::unixMilliseconds, {true, limits.timeoutMs}),
        replays_(path + "-replays", limits.timeoutMs) {
    // The readers open the file only once the store has found it sound.
    if (!store_.usable()) return;
    for (int i = 0; i < limits.connections; ++i)
      readers_.push_back(std::make_unique<LeaderboardReader>(path, limits.timeoutMs));
    if (sqlite3_open_v2(path_.c_str(), &identities_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_busy_timeout(identities_, limits.timeoutMs) != SQLITE_OK ||
        sqlite3_exec(identities_, kIdentitySchema, nullptr, nullptr, nullptr) != SQLITE_OK)
      identitiesProblem_ =
          path_ + ": cannot make the tables of players' keys and counted replays: " + sqlite3_errmsg(identities_);
  }
  ~SqliteScoreStore() override { sqlite3_close(identities_); }
  SqliteScoreStore(const SqliteScoreStore&) = delete;
  SqliteScoreStore& operator=(const SqliteScoreStore&) = delete;

  // Why the file cannot serve; empty when it can.
  std::string problem() const {
    if (!store_.usable()) return store_.problem();
    for (const auto& reader : readers_)
      if (!reader->usable()) return reader->problem();
    return identitiesProblem_.empty() ? replays_.problem() : identitiesProblem_;
  }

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
    const auto rows = reader().top(leaderboard, limit, error);
    if (!rows) return std::nullopt;
    std::vector<RankedScore> out;
    for (const auto& row : *rows) out.push_back({row.rank, row.player, row.score});
    return out;
  }

  std::optional<RankedScore> best(const std::string& leaderboard, const std::string& player,
                                  std::string& error) override {
    const auto entry = reader().entryOf(leaderboard, player, error);
    if (!entry) return std::nullopt;
    return RankedScore{entry->rank, entry->player, entry->score};
  }

  std::optional<Holders> holders(const std::string& player, const std::string& digest, std::string& error) override {
    std::lock_guard lock(identitiesMutex_);
    return readHolders(player, digest, error);
  }

  std::optional<Holders> claim(const std::string& player, const std::string& key, const std::string& digest,
                               std::string& error) override {
    std::lock_guard lock(identitiesMutex_);
    if (!firstText("BEGIN IMMEDIATE;", {}, error)) return std::nullopt;
    std::optional<Holders> found;
    if (firstText("INSERT INTO player_keys(player, key) VALUES (?1, ?2) ON CONFLICT(player) DO NOTHING;", {player, key},
                  error) &&
        (found = readHolders(player, digest, error)) && found->key == key && found->player.empty() &&
        firstText("INSERT INTO counted_replays(digest, player) VALUES (?1, ?2);", {digest, player}, error))
      found->player = player;
    if (found && firstText("COMMIT;", {}, error)) return found;
    std::string ignored;
    firstText("ROLLBACK;", {}, ignored);
    return std::nullopt;
  }

 private:
  // The readers in turn; one that is busy is waited for.
  LeaderboardReader& reader() { return *readers_[next_++ % readers_.size()]; }

  std::optional<Holders> readHolders(const std::string& player, const std::string& digest, std::string& error) {
    auto key = firstText("SELECT key FROM player_keys WHERE player = ?1;", {player}, error);
    auto counted = key ? firstText("SELECT player FROM counted_replays WHERE digest = ?1;", {digest}, error) : key;
    if (!counted) return std::nullopt;
    return Holders{std::move(*key), std::move(*counted)};
  }

  // Runs `sql` on the identities' connection with `values` bound in order; the first
  // row's first column (empty when there is no row), or none with a message. The caller
  // holds the identities' mutex: a transaction on the connection is one thread's.
  std::optional<std::string> firstText(const char* sql, std::initializer_list<std::string> values, std::string& error) {
    sqlite3_stmt* statement = nullptr;
    bool ok = sqlite3_prepare_v2(identities_, sql, -1, &statement, nullptr) == SQLITE_OK;
    int index = 0;
    for (const std::string& value : values)
      ok = ok && sqlite3_bind_text(statement, ++index, value.data(), static_cast<int>(value.size()),
                                   SQLITE_TRANSIENT) == SQLITE_OK;
    const int step = ok ? sqlite3_step(statement) : SQLITE_ERROR;
    std::optional<std::string> text;
    if (step == SQLITE_ROW) {
      const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      text = bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement, 0))) : "";
    } else if (step == SQLITE_DONE) {
      text = "";
    } else {
      error = path_ + ": " + sqlite3_errmsg(identities_);
    }
    sqlite3_finalize(statement);
    return text;
  }

  const std::string path_;
  LeaderboardStore store_;
  std::vector<std::unique_ptr<LeaderboardReader>> readers_;
  std::atomic<std::size_t> next_{0};
  sqlite3* identities_ = nullptr;
  std::string identitiesProblem_;
  std::mutex identitiesMutex_;
  SqliteReplays replays_;
};

}  // namespace

std::unique_ptr<ScoreStore> openSqliteStore(const std::string& path, const StoreLimits& limits, std::string& error) {
  auto store = std::make_unique<SqliteScoreStore>(path, limits);
  if (error = store->problem(); !error.empty()) return nullptr;
  return store;
}

}  // namespace server
