#include "platform/gameservices/leaderboard_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

namespace gameservices {
namespace {

// Raise together with the user_version that kCreateSchema writes.
constexpr int kSchemaVersion = 1;

constexpr const char* kCreateSchema =
    "CREATE TABLE scores("
    "  leaderboard TEXT NOT NULL, player TEXT NOT NULL, score INTEGER NOT NULL,"
    "  achieved_at INTEGER NOT NULL, PRIMARY KEY(leaderboard, player));"
    "CREATE INDEX scores_by_rank ON scores(leaderboard, score DESC, achieved_at, player);"
    "PRAGMA user_version = 1;";

// The scores table as kCreateSchema makes it, in the words of checkScoresTable().
constexpr const char* kScoresColumns =
    "leaderboard TEXT NOT NULL, player TEXT NOT NULL, score INTEGER NOT NULL, achieved_at INTEGER NOT NULL, "
    "PRIMARY KEY(leaderboard, player)";

// An equal or lower score keeps the old row, so an earlier tie keeps its place.
constexpr const char* kSubmit =
    "INSERT INTO scores(leaderboard, player, score, achieved_at) VALUES (?1, ?2, ?3, ?4)"
    "  ON CONFLICT(leaderboard, player) DO UPDATE"
    "  SET score = excluded.score, achieved_at = excluded.achieved_at"
    "  WHERE excluded.score > scores.score;";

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

bool isLock(int code) { return code == SQLITE_BUSY || code == SQLITE_LOCKED; }

// The file's length through the connection's own handle; none when it cannot say. A
// file of no bytes is an empty database (SQLite never takes a journal beside one as
// something to roll back).
std::optional<sqlite3_int64> fileBytes(sqlite3* db) {
  sqlite3_file* file = nullptr;
  sqlite3_int64 bytes = 0;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods ||
      file->pMethods->xFileSize(file, &bytes) != SQLITE_OK)
    return std::nullopt;
  return bytes;
}

}  // namespace

// Both ranked reads follow the ranking index, so neither reads the whole board: the best
// rows in its order, and a player's rank as one more than the rows ahead, counted in three
// ranges of it (a higher score; the same score reached earlier; the same score at the same
// time under a name that sorts first). PostgreSQL reads them as they stand: $N is its way
// of numbering parameters and, first seen in this order, SQLite's too.
const char* const LeaderboardStore::kTopQuery =
    "SELECT player, score FROM scores WHERE leaderboard = $1 ORDER BY score DESC, achieved_at, player LIMIT $2;";

const char* const LeaderboardStore::kEntryQuery =
    "SELECT 1"
    "  + (SELECT count(*) FROM scores o WHERE o.leaderboard = s.leaderboard AND o.score > s.score)"
    "  + (SELECT count(*) FROM scores o WHERE o.leaderboard = s.leaderboard AND o.score = s.score"
    "     AND o.achieved_at < s.achieved_at)"
    "  + (SELECT count(*) FROM scores o WHERE o.leaderboard = s.leaderboard AND o.score = s.score"
    "     AND o.achieved_at = s.achieved_at AND o.player < s.player),"
    "  s.score FROM scores s WHERE s.leaderboard = $1 AND s.player = $2;";

namespace {

// The ranked reads on one connection, shared by the store and its readers. `failed` runs
// while the failing statement is still open, so it can read the connection's error.
std::vector<LeaderboardEntry> readTop(sqlite3* db, const std::string& leaderboard, int count,
                                      const std::function<void()>& failed) {
  std::vector<LeaderboardEntry> entries;
  // SQLite reads a negative LIMIT as no limit at all.
  if (count <= 0) return entries;
  Statement select(db, LeaderboardStore::kTopQuery);
  select.bind(1, leaderboard).bind(2, std::int64_t{count});
  int step = SQLITE_ERROR;
  while ((step = select.step()) == SQLITE_ROW) {
    entries.push_back({static_cast<int>(entries.size()) + 1, select.text(0), select.integer(1)});
  }
  if (step == SQLITE_DONE) return entries;
  failed();
  return {};
}

std::optional<LeaderboardEntry> readEntry(sqlite3* db, const std::string& leaderboard, const std::string& player,
                                          const std::function<void()>& failed) {
  Statement select(db, LeaderboardStore::kEntryQuery);
  select.bind(1, leaderboard).bind(2, player);
  const int step = select.step();
  if (step == SQLITE_ROW) return LeaderboardEntry{static_cast<int>(select.integer(0)), player, select.integer(1)};
  if (step != SQLITE_DONE) failed();
  return std::nullopt;
}

}  // namespace

LeaderboardStore::LeaderboardStore(std::string path, Clock clock, FileSharing sharing)
    : path_(std::move(path)), clock_(std::move(clock)), sharing_(sharing) {
  std::lock_guard lock(mutex_);
  open();
}

LeaderboardStore::~LeaderboardStore() { sqlite3_close(db_); }

std::int64_t LeaderboardStore::unixMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

bool LeaderboardStore::failed(const std::string& what) {
  locked_ = isLock(sqlite3_errcode(db_));
  problem_ = path_ + ": " + what + ": " + sqlite3_errmsg(db_);
  return false;
}

bool LeaderboardStore::refused(const std::string& what) {
  locked_ = false;
  problem_ = path_ + ": " + what;
  return false;
}

bool LeaderboardStore::open() {
  if (db_) return true;
  if (broken_) return false;
  // Without a busy timeout a locked file fails at once rather than holding up the caller.
  const bool opened =
      sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK;
  if (opened) sqlite3_busy_timeout(db_, sharing_.busyTimeoutMs);
  if (opened && checkFile() && applySharing()) return true;
  if (!opened) failed("cannot open it");
  broken_ = !locked_;
  sqlite3_close(db_);
  db_ = nullptr;
  return false;
}

bool LeaderboardStore::checkFile() {
  problem_.clear();
  // Nothing is written before the file has proven sound, and then only to a file that
  // is empty or a leaderboard. An empty one (just made by this open) has nothing to check.
  if (fileBytes(db_) != 0) {
    // The full check: the quick one passes an index that has lost rows, and the ranking
    // read through it would silently drop scores.
    Statement check(db_, "PRAGMA integrity_check(1);");
    if (check.step() != SQLITE_ROW) return failed("cannot read it");
    if (const std::string verdict = check.text(0); verdict != "ok") return refused("damaged: " + verdict);
  }
  int version = 0;
  {
    Statement read(db_, "PRAGMA user_version;");
    if (read.step() != SQLITE_ROW) return failed("cannot read the schema version");
    version = static_cast<int>(read.integer(0));
  }
  if (version > kSchemaVersion) {
    return refused("written by a newer version of the game (schema " + std::to_string(version) + ")");
  }
  if (version == 0 && !createIfEmpty()) return false;
  return checkScoresTable();
}

// The journal mode is kept in the file, so it is set once the file has proven sound.
bool LeaderboardStore::applySharing() {
  if (!sharing_.writeAheadLog) return true;
  Statement mode(db_, "PRAGMA journal_mode = WAL;");
  if (mode.step() != SQLITE_ROW) return failed("cannot keep a write-ahead log");
  if (const std::string kept = mode.text(0); kept != "wal")
    return refused("cannot keep a write-ahead log (the journal mode stays " + kept + ")");
  return true;
}

// Only a file without tables is ours to fill. Another copy of the game may be doing
// the same, so the check and the creation share one write transaction.
bool LeaderboardStore::createIfEmpty() {
  return transaction("cannot create the leaderboard", [this] {
    std::int64_t version = 0;
    std::int64_t tables = 0;
    {
      Statement read(db_,
                     "SELECT (SELECT user_version FROM pragma_user_version), (SELECT count(*) FROM sqlite_master);");
      if (read.step() != SQLITE_ROW) return failed("cannot read the schema");
      version = read.integer(0);
      tables = read.integer(1);
    }
    if (version != 0) return true;  // the other copy was first
    if (tables != 0) return refused("not a leaderboard: it holds other tables");
    return execute(kCreateSchema);
  });
}

bool LeaderboardStore::checkScoresTable() {
  Statement columns(db_, "SELECT name, type, \"notnull\", pk FROM pragma_table_info('scores') ORDER BY cid;");
  std::string described;
  std::vector<std::pair<std::int64_t, std::string>> key;
  int step = SQLITE_ERROR;
  while ((step = columns.step()) == SQLITE_ROW) {
    if (!described.empty()) described += ", ";
    described += columns.text(0) + " " + columns.text(1) + (columns.integer(2) ? " NOT NULL" : "");
    if (columns.integer(3) > 0) key.emplace_back(columns.integer(3), columns.text(0));
  }
  if (step != SQLITE_DONE) return failed("cannot read the schema");
  if (described.empty()) return refused("no scores table");
  std::sort(key.begin(), key.end());
  for (std::size_t i = 0; i < key.size(); ++i) {
    described += (i == 0 ? ", PRIMARY KEY(" : ", ") + key[i].second + (i + 1 == key.size() ? ")" : "");
  }
  if (described != kScoresColumns) return refused("the scores table has other columns: " + described);
  return true;
}

bool LeaderboardStore::execute(const char* sql) {
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool LeaderboardStore::transaction(const std::string& what, const std::function<bool()>& body) {
  problem_.clear();
  if (!execute("BEGIN IMMEDIATE;")) return failed(what);
  if (body() && execute("COMMIT;")) return true;
  // Read the error before the rollback replaces it; a body that refused has said why.
  if (problem_.empty()) failed(what);
  execute("ROLLBACK;");
  return false;
}

bool LeaderboardStore::submit(const std::string& leaderboard, const std::string& player, std::int64_t score) {
  std::lock_guard lock(mutex_);
  if (!open()) return false;
  return transaction("cannot save the score", [&] {
    Statement insert(db_, kSubmit);
    insert.bind(1, leaderboard).bind(2, player).bind(3, score).bind(4, clock_());
    return insert.step() == SQLITE_DONE;
  });
}

std::vector<LeaderboardEntry> LeaderboardStore::top(const std::string& leaderboard, int count) {
  std::lock_guard lock(mutex_);
  if (!open()) return {};
  problem_.clear();
  return readTop(db_, leaderboard, count, [this] { failed("cannot read the leaderboard"); });
}

std::optional<int> LeaderboardStore::rankOf(const std::string& leaderboard, const std::string& player) {
  const auto entry = entryOf(leaderboard, player);
  if (!entry) return std::nullopt;
  return entry->rank;
}

std::optional<LeaderboardEntry> LeaderboardStore::entryOf(const std::string& leaderboard, const std::string& player) {
  std::lock_guard lock(mutex_);
  if (!open()) return std::nullopt;
  problem_.clear();
  return readEntry(db_, leaderboard, player, [this] { failed("cannot read the leaderboard"); });
}

LeaderboardReader::LeaderboardReader(std::string path, int busyTimeoutMs) : path_(std::move(path)) {
  if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db_, busyTimeoutMs);
    return;
  }
  problem_ = path_ + ": cannot open it: " + sqlite3_errmsg(db_);
  sqlite3_close(db_);
  db_ = nullptr;
}

LeaderboardReader::~LeaderboardReader() { sqlite3_close(db_); }

std::optional<std::vector<LeaderboardEntry>> LeaderboardReader::top(const std::string& leaderboard, int count,
                                                                    std::string& error) {
  std::lock_guard lock(mutex_);
  bool ok = true;
  auto entries = readTop(db_, leaderboard, count, [&] { ok = fail(error); });
  if (!ok) return std::nullopt;
  return entries;
}

std::optional<LeaderboardEntry> LeaderboardReader::entryOf(const std::string& leaderboard, const std::string& player,
                                                           std::string& error) {
  std::lock_guard lock(mutex_);
  return readEntry(db_, leaderboard, player, [&] { fail(error); });
}

bool LeaderboardReader::fail(std::string& error) const {
  error = path_ + ": cannot read the leaderboard: " + sqlite3_errmsg(db_);
  return false;
}

}  // namespace gameservices
