// The SQLite store is the game's own leaderboard store, so a best is kept exactly as on
// the player's device. The players' keys and the counted replays, which the game has no
// use for, live in tables of their own in the same file, on a connection of their own;
// one lock keeps the two connections from meeting each other's lock on the file, which
// the scores' connection would not wait for.
#include <sqlite3.h>

#include <initializer_list>
#include <mutex>

#include "platform/gameservices/leaderboard_store.h"
#include "server/score_store.h"
#include "server/stores.h"

namespace server {

namespace {

constexpr const char* kIdentitySchema =
    "CREATE TABLE IF NOT EXISTS player_keys(player TEXT PRIMARY KEY, key TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS counted_replays(digest TEXT PRIMARY KEY, player TEXT NOT NULL);";
// How long a write waits for the scores' connection to let go of the file.
constexpr int kBusyMilliseconds = 5000;

class SqliteScoreStore final : public ScoreStore {
 public:
  explicit SqliteScoreStore(const std::string& path) : path_(path), store_(path) {}
  ~SqliteScoreStore() override { sqlite3_close(identities_); }
  SqliteScoreStore(const SqliteScoreStore&) = delete;
  SqliteScoreStore& operator=(const SqliteScoreStore&) = delete;

  bool open(std::string& error) {
    if (!store_.usable()) {
      error = store_.problem();
      return false;
    }
    if (sqlite3_open_v2(path_.c_str(), &identities_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_busy_timeout(identities_, kBusyMilliseconds) != SQLITE_OK ||
        sqlite3_exec(identities_, kIdentitySchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
      error = path_ + ": cannot make the tables of players' keys and counted replays: " + sqlite3_errmsg(identities_);
      return false;
    }
    return true;
  }

  std::optional<Holders> holders(const std::string& player, const std::string& digest, std::string& error) override {
    std::lock_guard lock(mutex_);
    return readHolders(player, digest, error);
  }

  std::optional<Holders> claim(const std::string& player, const std::string& key, const std::string& digest,
                               std::string& error) override {
    std::lock_guard lock(mutex_);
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

  std::optional<RankedScore> submit(const std::string& leaderboard, const std::string& player, std::int64_t score,
                                    std::string& error) override {
    std::unique_lock lock(mutex_);
    if (!store_.submit(leaderboard, player, score)) {
      error = store_.problem();
      return std::nullopt;
    }
    lock.unlock();
    auto entry = best(leaderboard, player, error);
    if (!entry && error.empty()) error = "the score was saved but cannot be read back";
    return entry;
  }

  std::optional<std::vector<RankedScore>> top(const std::string& leaderboard, int limit, std::string& error) override {
    std::lock_guard lock(mutex_);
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
    std::lock_guard lock(mutex_);
    const auto entry = store_.entryOf(leaderboard, player);
    if (!entry) {
      error = store_.problem();
      return std::nullopt;
    }
    return RankedScore{entry->rank, entry->player, entry->score};
  }

 private:
  std::optional<Holders> readHolders(const std::string& player, const std::string& digest, std::string& error) {
    auto key = firstText("SELECT key FROM player_keys WHERE player = ?1;", {player}, error);
    auto counted = key ? firstText("SELECT player FROM counted_replays WHERE digest = ?1;", {digest}, error) : key;
    if (!counted) return std::nullopt;
    return Holders{std::move(*key), std::move(*counted)};
  }

  // Runs `sql` with `values` bound in order; the first row's first column (empty when
  // there is no row), or none with a message. The caller holds the mutex.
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
  gameservices::LeaderboardStore store_;
  sqlite3* identities_ = nullptr;
  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<ScoreStore> openSqliteStore(const std::string& path, std::string& error) {
  auto store = std::make_unique<SqliteScoreStore>(path);
  if (!store->open(error)) return nullptr;
  return store;
}

}  // namespace server
