// The scoreboard's two stores under the conditions a server meets: boards of many
// players, other programs reading the SQLite file, a PostgreSQL that restarts, locks
// a table or stops answering.
#include "server/score_store.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sqlite3.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/gameservices/leaderboard_store.h"
#include "postgres_cluster.h"
#include "support/game_harness.h"
#include "support/held_lock.h"

namespace {

using gameservices::LeaderboardStore;
using server::RankedScore;
using server::ScoreStore;
using server::StoreLimits;
using server_testing::PostgresCluster;
using Rows = std::vector<std::vector<std::string>>;

// The test's own connection to the store's database, beside the server's.
class RawDatabase {
 public:
  virtual ~RawDatabase() = default;
  // The rows of `sql` with its $N parameters; a failure fails the test.
  Rows query(const std::string& sql, const std::vector<std::string>& parameters = {}) {
    return execute(sql, parameters);
  }
  // How the database would run `sql`, one line per step.
  virtual std::string plan(const std::string& sql, const std::vector<std::string>& parameters) = 0;

 protected:
  virtual Rows execute(const std::string& sql, const std::vector<std::string>& parameters) = 0;
};

class RawSqlite final : public RawDatabase {
 public:
  explicit RawSqlite(const std::string& path) { sqlite3_open(path.c_str(), &db_); }
  ~RawSqlite() override { sqlite3_close(db_); }
  std::string plan(const std::string& sql, const std::vector<std::string>& parameters) override {
    std::string lines;
    for (const auto& row : run("EXPLAIN QUERY PLAN " + sql, parameters, 3)) lines += row[0] + "\n";
    return lines;
  }

 private:
  Rows execute(const std::string& sql, const std::vector<std::string>& parameters) override {
    return run(sql, parameters, -1);
  }
  // Every column of each row, or only `column`.
  Rows run(const std::string& sql, const std::vector<std::string>& parameters, int column) {
    sqlite3_stmt* stmt = nullptr;
    Rows rows;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return rows;
    }
    for (std::size_t i = 0; i < parameters.size(); ++i)
      sqlite3_bind_text(stmt, static_cast<int>(i) + 1, parameters[i].c_str(), -1, SQLITE_TRANSIENT);
    int step = SQLITE_ERROR;
    while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
      auto& row = rows.emplace_back();
      for (int c = column < 0 ? 0 : column; c < (column < 0 ? sqlite3_column_count(stmt) : column + 1); ++c) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
        row.emplace_back(text ? text : "");
      }
    }
    if (step != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
    return rows;
  }
  sqlite3* db_ = nullptr;
};

class RawPostgres final : public RawDatabase {
 public:
  explicit RawPostgres(const std::string& address) : c_(PQconnectdb(address.c_str())) {
    if (PQstatus(c_) != CONNECTION_OK) ADD_FAILURE() << PQerrorMessage(c_);
  }
  ~RawPostgres() override { PQfinish(c_); }
  std::string plan(const std::string& sql, const std::vector<std::string>& parameters) override {
    std::string lines;
    for (const auto& row : query("EXPLAIN " + sql, parameters)) lines += row[0] + "\n";
    return lines;
  }

 private:
  Rows execute(const std::string& sql, const std::vector<std::string>& parameters) override {
    std::vector<const char*> values;
    for (const auto& p : parameters) values.push_back(p.c_str());
    PGresult* result =
        PQexecParams(c_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    Rows rows;
    const auto status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) ADD_FAILURE() << sql << ": " << PQerrorMessage(c_);
    for (int r = 0; r < PQntuples(result); ++r) {
      auto& row = rows.emplace_back();
      for (int c = 0; c < PQnfields(result); ++c) row.emplace_back(PQgetvalue(result, r, c));
    }
    PQclear(result);
    return rows;
  }

  PGconn* c_;
};

class StoreTest : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "sqlite") {
      database_ = testing_support::scratchDir() + "/scores.sqlite3";
      return;
    }
    PostgresCluster& cluster = PostgresCluster::get();
    if (!cluster.unavailable().empty()) GTEST_SKIP() << "PostgreSQL tests skipped: " << cluster.unavailable();
    ASSERT_EQ(cluster.failed(), "") << "an installed PostgreSQL must start";
    database_ = cluster.database();
  }
  std::unique_ptr<ScoreStore> open(const StoreLimits& limits = {}) {
    std::string error;
    auto store = server::openScoreStore(database_, limits, error);
    EXPECT_TRUE(store) << error;
    return store;
  }
  std::unique_ptr<RawDatabase> raw() const {
    if (GetParam() == "sqlite") return std::make_unique<RawSqlite>(database_);
    return std::make_unique<RawPostgres>(database_);
  }
  bool onPostgres() const { return GetParam() == "postgresql"; }

  std::string database_;
};

struct Seeded {
  const char* player;
  std::int64_t score, at;
};

void seed(RawDatabase& db, const std::string& leaderboard, const std::vector<Seeded>& rows) {
  for (const Seeded& r : rows)
    db.query("INSERT INTO scores(leaderboard, player, score, achieved_at) VALUES ($1, $2, $3, $4)",
             {leaderboard, r.player, std::to_string(r.score), std::to_string(r.at)});
}

// Higher score first, then the earlier, then the name by its bytes; a rank read for one
// player agrees with the board's order.
TEST_P(StoreTest, RanksFollowScoreThenTimeThenNameInBothReads) {
  auto store = open();
  ASSERT_TRUE(store);
  auto db = raw();
  seed(
      *db, "classic",
      {{"ann", 500, 10}, {"low", 10, 1}, {"Zed", 500, 10}, {"\xC3\xA9ve", 500, 10}, {"kim", 900, 99}, {"bob", 500, 5}});
  seed(*db, "weekly", {{"top", 9999, 1}});
  const std::vector<RankedScore> expected = {{1, "kim", 900}, {2, "bob", 500},        {3, "Zed", 500},
                                             {4, "ann", 500}, {5, "\xC3\xA9ve", 500}, {6, "low", 10}};
  std::string error;
  const auto top = store->top("classic", 10, error);
  ASSERT_TRUE(top) << error;
  ASSERT_EQ(top->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].player);
    EXPECT_EQ((*top)[i].rank, expected[i].rank);
    EXPECT_EQ((*top)[i].player, expected[i].player);
    const auto one = store->best("classic", expected[i].player, error);
    ASSERT_TRUE(one) << error;
    EXPECT_EQ(one->rank, expected[i].rank);
    EXPECT_EQ(one->score, expected[i].score);
  }
  EXPECT_EQ(store->top("classic", 2, error)->size(), 2u);
  EXPECT_EQ(store->best("weekly", "top", error)->rank, 1);
  EXPECT_FALSE(store->best("weekly", "kim", error));
  EXPECT_TRUE(error.empty()) << error;
}

// On a board of many players both reads go through the ranking index, in ranges of it,
// and never read the board whole or sort it.
TEST_P(StoreTest, RankReadsOnABigBoardFollowTheRankingIndex) {
  auto store = open();
  ASSERT_TRUE(store);
  auto db = raw();
  constexpr int kPlayers = 50000;  // p1 to p50000, each scoring its number
  const std::string players = std::to_string(kPlayers);
  const std::string eleventh = "p49990";
  if (onPostgres()) {
    db->query("INSERT INTO scores SELECT 'big', 'p' || i, i, 1 FROM generate_series(1, " + players + ") AS i");
    db->query("VACUUM ANALYZE scores");
  } else {
    db->query("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + players +
              ") INSERT INTO scores SELECT 'big', 'p' || i, i, 1 FROM n");
    db->query("ANALYZE");
  }
  std::string error;
  const auto nearTop = store->best("big", eleventh, error);
  ASSERT_TRUE(nearTop) << error;
  EXPECT_EQ(nearTop->rank, 11);
  EXPECT_EQ(store->best("big", "p1", error)->rank, kPlayers);
  EXPECT_EQ(store->top("big", 3, error)->back().player, "p49998");

  const std::string rankPlan = db->plan(LeaderboardStore::kEntryQuery, {"big", eleventh});
  const std::string topPlan = db->plan(LeaderboardStore::kTopQuery, {"big", "10"});
  for (const std::string& plan : {rankPlan, topPlan}) {
    SCOPED_TRACE(plan);
    EXPECT_NE(plan.find("scores_by_rank"), std::string::npos);
    if (onPostgres()) {
      EXPECT_EQ(plan.find("Seq Scan"), std::string::npos);
      EXPECT_EQ(plan.find("Sort"), std::string::npos);
    } else {
      EXPECT_EQ(plan.find("SCAN"), std::string::npos);
      EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos);
    }
  }
  // Each count of the rows ahead is a range of the index, not the whole board filtered.
  for (const char* range : onPostgres() ? std::vector<const char*>{"(score > s.score)", "(achieved_at < s.achieved_at)",
                                                                   "(player < s.player)"}
                                        : std::vector<const char*>{"score>?", "achieved_at<?", "player<?"})
    EXPECT_NE(rankPlan.find(range), std::string::npos) << range << "\n" << rankPlan;
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreTest, testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

// A backup or a person's sqlite3 session reads the server's file while scores land.
// A reader never holds up a write; another program's write is waited for, for a while.
TEST(SqliteStore, AnotherProgramsReadNeverFailsASubmission) {
  struct Case {
    const char* what;
    HeldLock::Kind held;
    bool lands;
  };
  const Case cases[] = {
      {"a read transaction", HeldLock::Kind::Reading, true},
      {"another program's write, held past the wait", HeldLock::Kind::Exclusive, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = testing_support::scratchDir() + "/scores.sqlite3";
    std::string error;
    auto store = server::openScoreStore(path, {.timeoutMs = 200}, error);
    ASSERT_TRUE(store) << error;
    ASSERT_TRUE(store->submit("classic", "ann", 300, error)) << error;
    HeldLock other(path, c.held);
    const auto landed = store->submit("classic", "bob", 500, error);
    EXPECT_EQ(landed.has_value(), c.lands) << error;
    if (landed) {
      EXPECT_EQ(landed->rank, 1);
    } else {
      EXPECT_NE(error.find("locked"), std::string::npos) << error;
    }
    other.release();
    ASSERT_TRUE(store->submit("classic", "bob", 500, error)) << error;
    EXPECT_EQ(store->top("classic", 10, error)->size(), 2u);
  }
}

class PostgresStore : public testing::Test {
 protected:
  void SetUp() override {
    if (!PostgresCluster::get().unavailable().empty())
      GTEST_SKIP() << "PostgreSQL tests skipped: " << PostgresCluster::get().unavailable();
    ASSERT_EQ(PostgresCluster::get().failed(), "") << "an installed PostgreSQL must start";
    database_ = PostgresCluster::get().database();
  }
  std::string database_;
};

// Each of many threads reads and writes `rounds` times; how many calls failed, and why.
std::pair<int, std::string> busyThreads(ScoreStore& store, int threads, int rounds) {
  std::mutex m;
  int failures = 0;
  std::string last;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      const std::string player = "player" + std::to_string(t);
      for (int i = 0; i < rounds; ++i) {
        std::string error;
        const bool ok = store.submit("classic", player, i, error) && store.top("classic", 5, error);
        if (ok) continue;
        std::lock_guard lock(m);
        ++failures;
        last = error;
      }
    });
  for (auto& w : workers) w.join();
  return {failures, last};
}

// After the database restarts, every pooled connection is dead; each is found so
// before its next use and made again, and no call fails for it.
TEST_F(PostgresStore, PooledConnectionsOutliveADatabaseRestart) {
  std::string error;
  auto store = server::openScoreStore(database_, {.connections = 4}, error);
  ASSERT_TRUE(store) << error;
  const auto [before, whyBefore] = busyThreads(*store, 8, 20);
  ASSERT_EQ(before, 0) << whyBefore;
  PostgresCluster::get().restart();
  const auto [after, whyAfter] = busyThreads(*store, 8, 5);
  EXPECT_EQ(after, 0) << whyAfter;
  EXPECT_EQ(store->best("classic", "player7", error)->score, 19);
}

// A table another session keeps locked, and a database process that stops answering
// altogether: each call fails within the store's timeout, and the store works again
// once the database does. Before that the test's own guard lets go after 20 s.
TEST_F(PostgresStore, ALockedTableOrAStalledDatabaseFailsACallInTime) {
  std::string error;
  auto store = server::openScoreStore(database_, {.connections = 2, .timeoutMs = 300}, error);
  ASSERT_TRUE(store) << error;
  ASSERT_TRUE(store->submit("classic", "ann", 300, error)) << error;
  RawPostgres other(database_);

  other.query("SET idle_in_transaction_session_timeout = '20s'");
  other.query("BEGIN");
  other.query("LOCK TABLE scores IN ACCESS EXCLUSIVE MODE");
  EXPECT_FALSE(store->top("classic", 10, error));
  EXPECT_NE(error.find("statement timeout"), std::string::npos) << error;
  EXPECT_FALSE(store->submit("classic", "bob", 500, error));
  other.query("COMMIT");
  ASSERT_TRUE(store->submit("classic", "bob", 500, error)) << error;

  // Stops the sessions of the store's connections, as a database host that hangs would.
  const Rows sessions =
      other.query("SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid()");
  ASSERT_FALSE(sessions.empty());
  auto resume = [&] {
    for (const auto& row : sessions) ::kill(std::stoi(row[0]), SIGCONT);
  };
  for (const auto& row : sessions) ::kill(std::stoi(row[0]), SIGSTOP);
  std::mutex m;
  std::condition_variable done;
  bool answered = false;
  std::thread guard([&] {
    std::unique_lock lock(m);
    if (!done.wait_for(lock, std::chrono::seconds(20), [&] { return answered; })) resume();
  });
  const bool read = store->top("classic", 10, error).has_value();
  {
    std::lock_guard lock(m);
    answered = true;
  }
  done.notify_one();
  guard.join();
  resume();
  EXPECT_FALSE(read);
  EXPECT_NE(error.find("did not answer"), std::string::npos) << error;
  const auto board = store->top("classic", 10, error);
  ASSERT_TRUE(board) << error;
  EXPECT_EQ(board->size(), 2u);
}

}  // namespace
