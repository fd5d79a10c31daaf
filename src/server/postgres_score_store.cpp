// The PostgreSQL store: the one store that any number of servers share. The table and
// the ranking are the game's (platform/gameservices/leaderboard_store.cpp); names sort
// by their bytes (COLLATE "C"), as SQLite sorts them.
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/gameservices/leaderboard_store.h"
#include "server/score_store.h"
#include "server/stores.h"

namespace server {

namespace {

using gameservices::LeaderboardStore;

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

// The players' keys and the counted replays, made apart from the scores.
constexpr const char* kIdentitySchema =
    "CREATE TABLE IF NOT EXISTS player_keys(player TEXT COLLATE \"C\" PRIMARY KEY, key TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS counted_replays(digest TEXT PRIMARY KEY, player TEXT COLLATE \"C\" NOT NULL);";

constexpr const char* kHolders =
    "SELECT coalesce((SELECT key FROM player_keys WHERE player = $1), ''),"
    "  coalesce((SELECT player FROM counted_replays WHERE digest = $2), '')";

// claim() in one statement. Its reads see the tables as they were before it, so what it
// inserts comes from RETURNING; when another server inserted the same row meanwhile,
// neither shows it, and the caller asks again.
constexpr const char* kClaim =
    "WITH bound AS (INSERT INTO player_keys(player, key) VALUES ($1, $2) ON CONFLICT DO NOTHING RETURNING key),"
    "  holder AS (SELECT coalesce((SELECT key FROM bound), (SELECT key FROM player_keys WHERE player = $1), '')"
    "    AS key),"
    "  counted AS (INSERT INTO counted_replays(digest, player) SELECT $3, $1 FROM holder WHERE holder.key = $2"
    "    ON CONFLICT DO NOTHING RETURNING player)"
    "  SELECT (SELECT key FROM holder),"
    "    coalesce((SELECT player FROM counted), (SELECT player FROM counted_replays WHERE digest = $3), '')";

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

struct Result {
  explicit Result(PGresult* r) : result(r) {}
  ~Result() { PQclear(result); }
  Result(Result&& other) noexcept : result(std::exchange(other.result, nullptr)) {}
  Result& operator=(Result&&) = delete;
  bool ok() const {
    const auto status = PQresultStatus(result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  }
  std::string text(int row, int column) const { return PQgetvalue(result, row, column); }
  std::int64_t number(int row, int column) const { return std::stoll(text(row, column)); }
  PGresult* result;
};

// Whether an idle connection can serve: a sound one has received nothing since its last
// answer; one whose server restarted or ended the session has the server's goodbye and
// the socket's end waiting, which reading finds.
bool stillOpen(PGconn* c) {
  if (PQstatus(c) != CONNECTION_OK) return false;
  pollfd fd{PQsocket(c), POLLIN, 0};
  if (::poll(&fd, 1, 0) == 0) return true;
  return PQconsumeInput(c) == 1 && PQstatus(c) == CONNECTION_OK;
}

class PostgresScoreStore final : public ScoreStore {
 public:
  PostgresScoreStore(std::string address, const StoreLimits& limits)
      : address_(std::move(address)), limits_(limits), idle_(static_cast<std::size_t>(limits.connections), nullptr) {}
  ~PostgresScoreStore() override {
    for (PGconn* c : idle_) PQfinish(c);
  }

  // The whole pool is made at the start, so a database that cannot take this server's
  // share of its connections says so now rather than under load.
  bool start(std::string& error) {
    for (PGconn*& c : idle_)
      if (!(c = connect(error))) return false;
    Result made(PQexec(idle_.front(), kSchema));
    if (!made.ok()) {
      error = std::string("cannot make the scores table: ") + PQerrorMessage(idle_.front());
      return false;
    }
    Result identities(PQexec(idle_.front(), kIdentitySchema));
    if (!identities.ok()) {
      error =
          std::string("cannot make the tables of players' keys and counted replays: ") + PQerrorMessage(idle_.front());
      return false;
    }
    Result replays(PQexec(idle_.front(), kReplaySchema));
    if (!replays.ok()) {
      error = std::string("cannot make the replays table: ") + PQerrorMessage(idle_.front());
      return false;
    }
    return true;
  }

  bool keepReplay(const std::string& leaderboard, const std::string& player, std::int64_t score,
                  const std::string& replay, std::string& error) override {
    const std::string scoreText = std::to_string(score);
    return query(kKeepReplay, {leaderboard.c_str(), player.c_str(), scoreText.c_str(), replay.c_str()},
                 "cannot keep the replay", error)
        .has_value();
  }

  std::optional<Holders> holders(const std::string& player, const std::string& digest, std::string& error) override {
    return readHolders(kHolders, {player.c_str(), digest.c_str()}, error);
  }

  std::optional<Holders> claim(const std::string& player, const std::string& key, const std::string& digest,
                               std::string& error) override {
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto found = readHolders(kClaim, {player.c_str(), key.c_str(), digest.c_str()}, error);
      const bool raced = found && (found->key.empty() || (found->key == key && found->player.empty()));
      if (!raced) return found;
    }
    error = "cannot claim a name or a game that another server claims at the same time";
    return std::nullopt;
  }

  std::optional<std::string> replayOf(const std::string& leaderboard, const std::string& player,
                                      std::string& error) override {
    const auto row = query(kReplayOf, {leaderboard.c_str(), player.c_str()}, "cannot read the replay", error);
    if (!row || PQntuples(row->result) == 0) return std::nullopt;
    return row->text(0, 0);
  }

  std::optional<RankedScore> submit(const std::string& leaderboard, const std::string& player, std::int64_t score,
                                    std::string& error) override {
    const std::string scoreText = std::to_string(score), stamp = std::to_string(LeaderboardStore::unixMilliseconds());
    if (!query(kSubmit, {leaderboard.c_str(), player.c_str(), scoreText.c_str(), stamp.c_str()},
               "cannot save the score", error))
      return std::nullopt;
    auto entry = best(leaderboard, player, error);
    if (!entry && error.empty()) error = "the score was saved but cannot be read back";
    return entry;
  }

  std::optional<std::vector<RankedScore>> top(const std::string& leaderboard, int limit, std::string& error) override {
    const std::string limitText = std::to_string(limit);
    const auto rows = query(LeaderboardStore::kTopQuery, {leaderboard.c_str(), limitText.c_str()},
                            "cannot read the leaderboard", error);
    if (!rows) return std::nullopt;
    std::vector<RankedScore> out;
    out.reserve(static_cast<std::size_t>(PQntuples(rows->result)));
    for (int i = 0; i < PQntuples(rows->result); ++i) out.push_back({i + 1, rows->text(i, 0), rows->number(i, 1)});
    return out;
  }

  std::optional<RankedScore> best(const std::string& leaderboard, const std::string& player,
                                  std::string& error) override {
    const auto row = query(LeaderboardStore::kEntryQuery, {leaderboard.c_str(), player.c_str()},
                           "cannot read the leaderboard", error);
    if (!row || PQntuples(row->result) == 0) return std::nullopt;
    return RankedScore{static_cast<int>(row->number(0, 0)), player, row->number(0, 1)};
  }

 private:
  // The two columns of kHolders or kClaim, or none with a message.
  std::optional<Holders> readHolders(const char* sql, std::initializer_list<const char*> values, std::string& error) {
    const auto row = query(sql, values, "cannot read the players' keys or counted games", error);
    if (!row) return std::nullopt;
    return Holders{row->text(0, 0), row->text(0, 1)};
  }

  // A connection borrowed from the pool for one query: a sound one, made again when it
  // was dropped or has died since its last use. Empty, with a message, when none is
  // free in time or none can be made.
  class Lease {
   public:
    Lease(PostgresScoreStore& s, std::string& error) : store_(s) {
      {
        std::unique_lock lock(store_.mutex_);
        if (!store_.returned_.wait_for(lock, std::chrono::milliseconds(store_.limits_.timeoutMs),
                                       [this] { return !store_.idle_.empty(); })) {
          error = "all " + std::to_string(store_.limits_.connections) + " connections to PostgreSQL stayed busy";
          return;
        }
        connection_ = store_.idle_.back();
        store_.idle_.pop_back();
        held_ = true;
      }
      if (connection_ && stillOpen(connection_)) {
        reused_ = true;
        return;
      }
      renew(error);
    }
    ~Lease() {
      if (!held_) return;
      {
        std::lock_guard lock(store_.mutex_);
        store_.idle_.push_back(connection_);
      }
      store_.returned_.notify_one();
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    PGconn* connection() const { return connection_; }
    // Whether the connection had served an earlier query, so its failure may be its death
    // in the meantime rather than the query's.
    bool reused() const { return reused_; }
    // Closes a connection that cannot serve again; the next lease of its place makes one.
    void drop() {
      PQfinish(connection_);
      connection_ = nullptr;
      reused_ = false;
    }
    // Closes it and makes a new one in its place.
    bool renew(std::string& error) {
      drop();
      connection_ = store_.connect(error);
      return connection_ != nullptr;
    }

   private:
    PostgresScoreStore& store_;
    PGconn* connection_ = nullptr;
    bool held_ = false;
    bool reused_ = false;
  };

  // Connects with the store's time limits: connecting, and every statement on the session.
  PGconn* connect(std::string& error) const {
    const std::string connectSeconds = std::to_string(std::max(2, (limits_.timeoutMs + 999) / 1000));
    // Keywords before the address are defaults that the address may override.
    const char* keywords[] = {"connect_timeout", "dbname", nullptr};
    const char* values[] = {connectSeconds.c_str(), address_.c_str(), nullptr};
    PGconn* c = PQconnectdbParams(keywords, values, 1);
    if (PQstatus(c) == CONNECTION_OK) {
      const std::string timeout = "SET statement_timeout = " + std::to_string(limits_.timeoutMs);
      Result set(PQexec(c, timeout.c_str()));
      if (set.ok()) return c;
    }
    error = std::string("cannot connect to PostgreSQL at ") + shownDatabase(address_) + ": " + PQerrorMessage(c);
    PQfinish(c);
    return nullptr;
  }

  // Runs one statement on a pooled connection. A reused connection that turns out dead
  // is made again and the statement sent once more (each statement here may run twice
  // with the effect of once). None, with `what` and the cause, when it failed.
  std::optional<Result> query(const char* sql, std::initializer_list<const char*> parameters, const char* what,
                              std::string& error) {
    const std::vector<const char*> values(parameters);
    Lease lease(*this, error);
    if (!lease.connection()) {
      error = std::string(what) + ": " + error;
      return std::nullopt;
    }
    for (;;) {
      bool timedOut = false;
      std::optional<Result> result = run(lease.connection(), sql, values, timedOut);
      if (result && result->ok()) return result;
      error = std::string(what) + ": " +
              (timedOut ? "PostgreSQL did not answer in " + std::to_string(limits_.timeoutMs) + " ms"
                        : std::string(PQerrorMessage(lease.connection())));
      const bool died = !timedOut && PQstatus(lease.connection()) != CONNECTION_OK;
      if (died && lease.reused()) {
        std::string ignored;
        if (lease.renew(ignored)) continue;
      }
      if (timedOut || died) lease.drop();
      return std::nullopt;
    }
  }

  // Sends the statement and waits for its answer, at most a little past the statement
  // timeout (which PostgreSQL keeps itself) so that a database that stalled entirely is
  // not waited for either. None when it could not be sent, or no answer came in time.
  std::optional<Result> run(PGconn* c, const char* sql, const std::vector<const char*>& values, bool& timedOut) const {
    if (!PQsendQueryParams(c, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0))
      return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits_.timeoutMs + 1000);
    std::optional<Result> first;
    for (;;) {
      while (PQisBusy(c)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fd{PQsocket(c), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) == 0) {
          timedOut = true;
          return std::nullopt;
        }
        if (!PQconsumeInput(c)) return std::nullopt;
      }
      PGresult* next = PQgetResult(c);
      if (!next) return first;
      if (first)
        PQclear(next);
      else
        first.emplace(next);
    }
  }

  const std::string address_;
  const StoreLimits limits_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<PGconn*> idle_;  // null: dropped, made again when next leased
};

}  // namespace

std::unique_ptr<ScoreStore> openPostgresStore(const std::string& address, const StoreLimits& limits,
                                              std::string& error) {
  auto store = std::make_unique<PostgresScoreStore>(address, limits);
  if (!store->start(error)) return nullptr;
  return store;
}

std::unique_ptr<ScoreStore> openScoreStore(const std::string& database, const StoreLimits& limits, std::string& error) {
  if (database.starts_with("postgresql://") || database.starts_with("postgres://"))
    return openPostgresStore(database, limits, error);
  return openSqliteStore(database, limits, error);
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
