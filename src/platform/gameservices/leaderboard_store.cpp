#include "platform/gameservices/leaderboard_store.h"

#include <sqlite3.h>

#include <chrono>
#include <utility>

namespace gameservices {
namespace {

// Raise together with the user_version that kCreateSchema writes.
constexpr int kSchemaVersion = 1;
// Another copy of the game may be writing a score at the same moment.
constexpr int kBusyTimeoutMs = 2000;

constexpr const char* kCreateSchema =
    "CREATE TABLE IF NOT EXISTS scores("
    "  leaderboard TEXT NOT NULL, player TEXT NOT NULL, score INTEGER NOT NULL,"
    "  achieved_at INTEGER NOT NULL, PRIMARY KEY(leaderboard, player));"
    "CREATE INDEX IF NOT EXISTS scores_by_rank"
    "  ON scores(leaderboard, score DESC, achieved_at, player);"
    "PRAGMA user_version = 1;";

// Lives with the connection only, so the ranking order can change without a migration.
constexpr const char* kCreateRankedView =
    "CREATE TEMP VIEW ranked AS"
    "  SELECT leaderboard, player, score, row_number() OVER ("
    "    PARTITION BY leaderboard ORDER BY score DESC, achieved_at, player) AS ranking"
    "  FROM scores;";

// An equal or lower score keeps the old row, so an earlier tie keeps its place.
constexpr const char* kSubmit =
    "INSERT INTO scores(leaderboard, player, score, achieved_at) VALUES (?1, ?2, ?3, ?4)"
    "  ON CONFLICT(leaderboard, player) DO UPDATE"
    "  SET score = excluded.score, achieved_at = excluded.achieved_at"
    "  WHERE excluded.score > scores.score;";

constexpr const char* kTop =
    "SELECT ranking, player, score FROM ranked WHERE leaderboard = ?1 ORDER BY ranking LIMIT ?2;";

constexpr const char* kRankOf = "SELECT ranking FROM ranked WHERE leaderboard = ?1 AND player = ?2;";

// A prepared statement that finalises itself. A failed prepare or bind makes step()
// fail, so callers check the outcome once.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    ok_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK && stmt_ != nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, const std::string& text) {
    ok_ = ok_ &&
          sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    return *this;
  }
  Statement& bind(int index, std::int64_t value) {
    ok_ = ok_ && sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK;
    return *this;
  }
  int step() { return ok_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }

  std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string text(int column) const {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return bytes ? std::string(bytes, sqlite3_column_bytes(stmt_, column)) : std::string();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  bool ok_ = false;
};

}  // namespace

LeaderboardStore::LeaderboardStore(const std::string& path, Clock clock) : clock_(std::move(clock)) {
  if (!open(path)) {
    sqlite3_close(db_);
    db_ = nullptr;
  }
}

LeaderboardStore::~LeaderboardStore() { sqlite3_close(db_); }

std::int64_t LeaderboardStore::unixMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void LeaderboardStore::fail(const std::string& what) { problem_ = what + ": " + sqlite3_errmsg(db_); }

bool LeaderboardStore::open(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    fail("cannot open " + path);
    return false;
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);

  // Nothing may be written before the file has proven to be a sound database.
  Statement check(db_, "PRAGMA quick_check;");
  if (check.step() != SQLITE_ROW) {
    fail("cannot read " + path);
    return false;
  }
  if (const std::string verdict = check.text(0); verdict != "ok") {
    problem_ = path + " is damaged: " + verdict;
    return false;
  }
  return ensureSchema();
}

bool LeaderboardStore::ensureSchema() {
  int version = 0;
  {
    Statement read(db_, "PRAGMA user_version;");
    if (read.step() != SQLITE_ROW) {
      fail("cannot read the schema version");
      return false;
    }
    version = static_cast<int>(read.integer(0));
  }
  if (version > kSchemaVersion) {
    problem_ = "written by a newer version of the game (schema " + std::to_string(version) + ")";
    return false;
  }
  if (version == 0 && !transaction([this] { return execute(kCreateSchema); })) {
    fail("cannot create the leaderboard");
    return false;
  }
  if (!execute(kCreateRankedView)) {
    fail("cannot rank the leaderboard");
    return false;
  }
  return true;
}

bool LeaderboardStore::execute(const char* sql) {
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool LeaderboardStore::transaction(const std::function<bool()>& body) {
  if (!execute("BEGIN IMMEDIATE;")) return false;
  if (body() && execute("COMMIT;")) return true;
  execute("ROLLBACK;");
  return false;
}

bool LeaderboardStore::submit(const std::string& leaderboard, const std::string& player, std::int64_t score) {
  std::lock_guard lock(mutex_);
  if (!db_) return false;
  return transaction([&] {
    Statement insert(db_, kSubmit);
    insert.bind(1, leaderboard).bind(2, player).bind(3, score).bind(4, clock_());
    return insert.step() == SQLITE_DONE;
  });
}

std::vector<LeaderboardEntry> LeaderboardStore::top(const std::string& leaderboard, int count) const {
  std::lock_guard lock(mutex_);
  std::vector<LeaderboardEntry> entries;
  // SQLite reads a negative LIMIT as no limit at all.
  if (!db_ || count <= 0) return entries;
  Statement select(db_, kTop);
  select.bind(1, leaderboard).bind(2, std::int64_t{count});
  while (select.step() == SQLITE_ROW) {
    entries.push_back({static_cast<int>(select.integer(0)), select.text(1), select.integer(2)});
  }
  return entries;
}

std::optional<int> LeaderboardStore::rankOf(const std::string& leaderboard, const std::string& player) const {
  std::lock_guard lock(mutex_);
  if (!db_) return std::nullopt;
  Statement select(db_, kRankOf);
  select.bind(1, leaderboard).bind(2, player);
  if (select.step() != SQLITE_ROW) return std::nullopt;
  return static_cast<int>(select.integer(0));
}

}  // namespace gameservices
