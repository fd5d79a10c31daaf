// The PostgreSQL store: the one store that any number of servers share. The table and
// the ranking are the game's (platform/gameservices/leaderboard_store.cpp); names sort
// by their bytes (COLLATE "C"), as SQLite sorts them.
#include <libpq-fe.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "server/score_store.h"
#include "server/stores.h"

namespace server {

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS scores("
    "  leaderboard TEXT NOT NULL, player TEXT COLLATE \"C\" NOT NULL, score BIGINT NOT NULL,"
    "  achieved_at BIGINT NOT NULL, PRIMARY KEY(leaderboard, player));"
    "CREATE INDEX IF NOT EXISTS scores_by_rank ON scores(leaderboard, score DESC, achieved_at, player);";

// An equal or lower score keeps the old row, so an earlier tie keeps its place.
constexpr const char* kSubmit =
    "INSERT INTO scores(leaderboard, player, score, achieved_at) VALUES ($1, $2, $3::bigint, $4::bigint)"
    "  ON CONFLICT(leaderboard, player) DO UPDATE SET score = excluded.score, achieved_at = excluded.achieved_at"
    "  WHERE excluded.score > scores.score";

constexpr const char* kTop =
    "SELECT row_number() OVER (ORDER BY score DESC, achieved_at, player), player, score FROM scores"
    "  WHERE leaderboard = $1 ORDER BY score DESC, achieved_at, player LIMIT $2::int";

// The rank is one more than the rows ahead, which the ranking index finds.
constexpr const char* kBest =
    "SELECT 1 + (SELECT count(*) FROM scores o WHERE o.leaderboard = s.leaderboard AND"
    "   (o.score > s.score OR (o.score = s.score AND (o.achieved_at < s.achieved_at OR"
    "    (o.achieved_at = s.achieved_at AND o.player < s.player))))), s.score"
    "  FROM scores s WHERE s.leaderboard = $1 AND s.player = $2";

// The replays behind the bests, apart from the scores so that ranking reads stay small.
constexpr const char* kReplaySchema =
    "CREATE TABLE IF NOT EXISTS replays("
    "  leaderboard TEXT NOT NULL, player TEXT COLLATE \"C\" NOT NULL, score BIGINT NOT NULL,"
    "  replay TEXT NOT NULL, PRIMARY KEY(leaderboard, player));";

constexpr const char* kKeepReplay =
    "INSERT INTO replays(leaderboard, player, score, replay) VALUES ($1, $2, $3::bigint, $4)"
    "  ON CONFLICT(leaderboard, player) DO UPDATE SET score = excluded.score, replay = excluded.replay"
    "  WHERE excluded.score > replays.score";

constexpr const char* kReplayOf = "SELECT replay FROM replays WHERE leaderboard = $1 AND player = $2";

std::int64_t unixMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

struct Result {
  explicit Result(PGresult* r) : result(r) {}
  ~Result() { PQclear(result); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  bool ok() const {
    const auto status = PQresultStatus(result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  }
  std::string text(int row, int column) const { return PQgetvalue(result, row, column); }
  std::int64_t number(int row, int column) const { return std::stoll(text(row, column)); }
  PGresult* result;
};

class PostgresScoreStore final : public ScoreStore {
 public:
  PostgresScoreStore(std::string address, int connections) : address_(std::move(address)), size_(connections) {}
  ~PostgresScoreStore() override {
    for (PGconn* c : idle_) PQfinish(c);
  }

  bool start(std::string& error) {
    for (int i = 0; i < size_; ++i) {
      PGconn* c = connect(error);
      if (!c) return false;
      idle_.push_back(c);
    }
    Lease lease(*this);
    Result made(PQexec(lease.connection, kSchema));
    if (!made.ok()) {
      error = std::string("cannot make the scores table: ") + PQerrorMessage(lease.connection);
      return false;
    }
    return makeReplayTable(lease, error);
  }

  bool keepReplay(const std::string& leaderboard, const std::string& player, std::int64_t score,
                  const std::string& replay, std::string& error) override {
    const std::string scoreText = std::to_string(score);
    const char* values[] = {leaderboard.c_str(), player.c_str(), scoreText.c_str(), replay.c_str()};
    Lease lease(*this);
    Result kept(PQexecParams(lease.connection, kKeepReplay, 4, nullptr, values, nullptr, nullptr, 0));
    if (!kept.ok()) {
      fail(lease, "cannot keep the replay", error);
      return false;
    }
    return true;
  }

  std::optional<std::string> replayOf(const std::string& leaderboard, const std::string& player,
                                      std::string& error) override {
    const char* values[] = {leaderboard.c_str(), player.c_str()};
    Lease lease(*this);
    Result row(PQexecParams(lease.connection, kReplayOf, 2, nullptr, values, nullptr, nullptr, 0));
    if (!row.ok()) return fail(lease, "cannot read the replay", error);
    if (PQntuples(row.result) == 0) return std::nullopt;
    return row.text(0, 0);
  }

  std::optional<RankedScore> submit(const std::string& leaderboard, const std::string& player, std::int64_t score,
                                    std::string& error) override {
    {
      const std::string scoreText = std::to_string(score), stamp = std::to_string(unixMilliseconds());
      const char* values[] = {leaderboard.c_str(), player.c_str(), scoreText.c_str(), stamp.c_str()};
      Lease lease(*this);
      Result inserted(PQexecParams(lease.connection, kSubmit, 4, nullptr, values, nullptr, nullptr, 0));
      if (!inserted.ok()) return fail(lease, "cannot save the score", error);
    }
    auto entry = best(leaderboard, player, error);
    if (!entry && error.empty()) error = "the score was saved but cannot be read back";
    return entry;
  }

  std::optional<std::vector<RankedScore>> top(const std::string& leaderboard, int limit, std::string& error) override {
    const std::string limitText = std::to_string(limit);
    const char* values[] = {leaderboard.c_str(), limitText.c_str()};
    Lease lease(*this);
    Result rows(PQexecParams(lease.connection, kTop, 2, nullptr, values, nullptr, nullptr, 0));
    if (!rows.ok()) {
      fail(lease, "cannot read the leaderboard", error);
      return std::nullopt;
    }
    std::vector<RankedScore> out;
    out.reserve(static_cast<std::size_t>(PQntuples(rows.result)));
    for (int i = 0; i < PQntuples(rows.result); ++i)
      out.push_back({static_cast<int>(rows.number(i, 0)), rows.text(i, 1), rows.number(i, 2)});
    return out;
  }

  std::optional<RankedScore> best(const std::string& leaderboard, const std::string& player,
                                  std::string& error) override {
    const char* values[] = {leaderboard.c_str(), player.c_str()};
    Lease lease(*this);
    Result row(PQexecParams(lease.connection, kBest, 2, nullptr, values, nullptr, nullptr, 0));
    if (!row.ok()) return fail(lease, "cannot read the leaderboard", error);
    if (PQntuples(row.result) == 0) return std::nullopt;
    return RankedScore{static_cast<int>(row.number(0, 0)), player, row.number(0, 1)};
  }

 private:
  // A connection borrowed from the pool for one query.
  struct Lease {
    explicit Lease(PostgresScoreStore& s) : store(s) {
      std::unique_lock lock(store.mutex_);
      store.returned_.wait(lock, [this] { return !store.idle_.empty(); });
      connection = store.idle_.back();
      store.idle_.pop_back();
    }
    ~Lease() {
      {
        std::lock_guard lock(store.mutex_);
        store.idle_.push_back(connection);
      }
      store.returned_.notify_one();
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    PostgresScoreStore& store;
    PGconn* connection = nullptr;
  };

  PGconn* connect(std::string& error) const {
    PGconn* c = PQconnectdb(address_.c_str());
    if (PQstatus(c) == CONNECTION_OK) return c;
    error = std::string("cannot connect to PostgreSQL at ") + shownDatabase(address_) + ": " + PQerrorMessage(c);
    PQfinish(c);
    return nullptr;
  }

  bool makeReplayTable(Lease& lease, std::string& error) {
    Result made(PQexec(lease.connection, kReplaySchema));
    if (made.ok()) return true;
    error = std::string("cannot make the replays table: ") + PQerrorMessage(lease.connection);
    return false;
  }

  // Says why the query failed; a connection that broke is made again for the next one.
  std::nullopt_t fail(Lease& lease, const char* what, std::string& error) const {
    error = std::string(what) + ": " + PQerrorMessage(lease.connection);
    if (PQstatus(lease.connection) != CONNECTION_OK) PQreset(lease.connection);
    return std::nullopt;
  }

  const std::string address_;
  const int size_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<PGconn*> idle_;
};

}  // namespace

std::unique_ptr<ScoreStore> openPostgresStore(const std::string& address, int connections, std::string& error) {
  auto store = std::make_unique<PostgresScoreStore>(address, connections);
  if (!store->start(error)) return nullptr;
  return store;
}

std::unique_ptr<ScoreStore> openScoreStore(const std::string& database, int connections, std::string& error) {
  if (database.starts_with("postgresql://") || database.starts_with("postgres://"))
    return openPostgresStore(database, connections, error);
  return openSqliteStore(database, error);
}

std::string shownDatabase(const std::string& address) {
  std::string database = address.substr(0, address.find('?'));  // options may hold a password
  const auto scheme = database.find("://");
  const auto at = database.find('@');
  if (scheme == std::string::npos || at == std::string::npos || at < scheme) return database;
  const std::string user = database.substr(scheme + 3, at - scheme - 3);
  return database.substr(0, scheme + 3) + user.substr(0, user.find(':')) + database.substr(at);
}

}  // namespace server
