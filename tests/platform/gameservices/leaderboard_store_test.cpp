#include "platform/gameservices/leaderboard_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "support/held_lock.h"

namespace gameservices {
namespace {

using Entries = std::vector<LeaderboardEntry>;

void writeBytes(const std::string& path, const std::string& bytes, std::streamoff at = 0) {
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  if (!out) out.open(path, std::ios::binary | std::ios::out);
  out.seekp(at);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class LeaderboardStoreTest : public ScratchDirTest {
 protected:
  // Scores are stamped with `now_`, which the tests move by hand.
  LeaderboardStore::Clock clock() {
    return [this] { return now_; };
  }
  std::string dbPath() const { return pathOf("leaderboard.sqlite3"); }

  std::int64_t now_ = 1;
};

TEST_F(LeaderboardStoreTest, KeepsEachPlayersBestScore) {
  struct Case {
    const char* what;
    std::vector<std::int64_t> submitted;
    std::int64_t kept;
  };
  const Case cases[] = {
      {"a lower later score is ignored", {500, 300}, 500},
      {"a higher later score replaces", {300, 500}, 500},
      {"an equal score changes nothing", {400, 400}, 400},
      {"the best of several wins", {10, 70, 20, 60}, 70},
  };
  LeaderboardStore store(dbPath(), clock());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::int64_t score : c.submitted) {
      ++now_;
      EXPECT_TRUE(store.submit(c.what, "ann", score));
    }
    EXPECT_EQ(store.top(c.what, 10), (Entries{{1, "ann", c.kept}}));
  }
}

TEST_F(LeaderboardStoreTest, RepeatingATiedScoreKeepsTheEarlierPlace) {
  LeaderboardStore store(dbPath(), clock());
  now_ = 10;
  store.submit("classic", "ann", 100);
  now_ = 20;
  store.submit("classic", "bob", 100);
  now_ = 30;
  store.submit("classic", "ann", 100);
  store.submit("classic", "ann", 50);
  EXPECT_EQ(store.top("classic", 10), (Entries{{1, "ann", 100}, {2, "bob", 100}}));
}

TEST_F(LeaderboardStoreTest, RanksByScoreThenEarlierThenName) {
  LeaderboardStore store(dbPath(), clock());
  struct Submission {
    const char* player;
    std::int64_t score;
    std::int64_t at;
  };
  const Submission submissions[] = {
      {"p6", 350, 1},  {"cy", 500, 2}, {"ada", 700, 3}, {"p1", 400, 1}, {"kim", 900, 5}, {"p3", 380, 1},
      {"bea", 700, 1}, {"al", 500, 2}, {"p2", 390, 1},  {"low", 10, 1}, {"p5", 360, 1},  {"p4", 370, 1},
  };
  for (const Submission& s : submissions) {
    now_ = s.at;
    ASSERT_TRUE(store.submit("classic", s.player, s.score));
  }
  now_ = 1;
  store.submit("weekly", "zed", 9999);

  EXPECT_EQ(store.top("classic", 10), (Entries{{1, "kim", 900},
                                               {2, "bea", 700},
                                               {3, "ada", 700},
                                               {4, "al", 500},
                                               {5, "cy", 500},
                                               {6, "p1", 400},
                                               {7, "p2", 390},
                                               {8, "p3", 380},
                                               {9, "p4", 370},
                                               {10, "p5", 360}}));
  EXPECT_EQ(store.top("classic", 2), (Entries{{1, "kim", 900}, {2, "bea", 700}}));
  EXPECT_TRUE(store.top("classic", 0).empty());
  EXPECT_TRUE(store.top("classic", -1).empty());
  EXPECT_EQ(store.rankOf("classic", "p6"), 11);
  EXPECT_EQ(store.rankOf("classic", "low"), 12);
  EXPECT_EQ(store.rankOf("classic", "zed"), std::nullopt);
  EXPECT_EQ(store.rankOf("weekly", "zed"), 1);
  EXPECT_TRUE(store.top("daily", 10).empty());
}

TEST_F(LeaderboardStoreTest, KeepsScoresAcrossTheWhole64BitRange) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  LeaderboardStore store(dbPath(), clock());
  store.submit("classic", "zero", 0);
  store.submit("classic", "min", kMin);
  store.submit("classic", "max", kMax);
  store.submit("classic", "minus", -1);
  store.submit("classic", "climber", kMin);
  store.submit("classic", "climber", kMax - 1);
  EXPECT_EQ(store.top("classic", 10),
            (Entries{{1, "max", kMax}, {2, "climber", kMax - 1}, {3, "zero", 0}, {4, "minus", -1}, {5, "min", kMin}}));
}

TEST_F(LeaderboardStoreTest, ScoresSurviveClosingAndReopening) {
  {
    LeaderboardStore store(dbPath(), clock());
    store.submit("classic", "ann", 300);
    store.submit("classic", "bob", 200);
  }
  LeaderboardStore reopened(dbPath(), clock());
  ASSERT_TRUE(reopened.usable()) << reopened.problem();
  EXPECT_TRUE(reopened.submit("classic", "bob", 400));
  EXPECT_EQ(reopened.top("classic", 10), (Entries{{1, "bob", 400}, {2, "ann", 300}}));
}

TEST_F(LeaderboardStoreTest, StoresPlayerAndLeaderboardNamesVerbatim) {
  const std::string names[] = {
      "x'); DROP TABLE scores;--",    "Robert\"; DELETE FROM scores WHERE 1=1; --", "?1 %s \\' ", "Ünïcødé ★", "",
      std::string("nul\0inside", 10),
  };
  const std::string board = "board'); DROP TABLE scores;--";
  {
    LeaderboardStore store(dbPath(), clock());
    std::int64_t score = 100;
    for (const std::string& name : names) EXPECT_TRUE(store.submit(board, name, score--));
  }
  LeaderboardStore reopened(dbPath(), clock());
  const Entries top = reopened.top(board, 10);
  ASSERT_EQ(top.size(), std::size(names));
  for (std::size_t i = 0; i < top.size(); ++i) {
    EXPECT_EQ(top[i].player, names[i]);
    EXPECT_EQ(reopened.rankOf(board, names[i]), int(i) + 1);
  }
}

// Each writes a file the store must refuse and leave exactly as it is.
class UnusableFileTest : public LeaderboardStoreTest {
 protected:
  void writeGarbage() { writeBytes(dbPath(), std::string(4096, '\x5a') + "not a database"); }

  void damageAPage() {
    {
      LeaderboardStore store(dbPath(), clock());
      store.submit("classic", "ann", 300);
    }
    // Page 2 holds the scores table; a broken page header fails the integrity check.
    writeBytes(dbPath(), std::string(16, '\xff'), 4096);
  }

  void writeDatabase(const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(dbPath().c_str(), &db);
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
};

TEST_F(UnusableFileTest, FailsCleanlyAndLeavesTheFileUntouched) {
  const struct {
    const char* what;
    std::function<void()> prepare;
    const char* problem;  // part of the reason given
  } cases[] = {
      {"garbage bytes", [this] { writeGarbage(); }, "not a database"},
      {"a damaged page", [this] { damageAPage(); }, "damaged"},
      {"a newer schema", [this] { writeDatabase("CREATE TABLE scores(anything); PRAGMA user_version = 7;"); },
       "newer version"},
      {"our version without the scores table",
       [this] { writeDatabase("CREATE TABLE results(x); PRAGMA user_version = 1;"); }, "no scores table"},
      {"our version with other columns",
       [this] {
         writeDatabase(
             "CREATE TABLE scores(leaderboard TEXT, player TEXT, score TEXT, PRIMARY KEY(leaderboard, player));"
             "PRAGMA user_version = 1;");
       },
       "columns"},
      {"another program's database",
       [this] { writeDatabase("CREATE TABLE notes(body TEXT); INSERT INTO notes VALUES ('keep me');"); },
       "not a leaderboard"},
      // Sound pages, but the ranking index lacks ann's row: the board would drop her score.
      {"an index that misses a score",
       [this] {
         writeDatabase(
             "CREATE TABLE scores(leaderboard TEXT NOT NULL, player TEXT NOT NULL, score INTEGER NOT NULL,"
             " achieved_at INTEGER NOT NULL, PRIMARY KEY(leaderboard, player));"
             "CREATE INDEX scores_by_rank ON scores(leaderboard, score DESC, achieved_at, player)"
             " WHERE player <> 'ann';"
             "INSERT INTO scores VALUES ('classic', 'ann', 300, 1), ('classic', 'bob', 200, 2);"
             "PRAGMA writable_schema = ON;"
             "UPDATE sqlite_master SET sql = 'CREATE INDEX scores_by_rank ON scores(leaderboard, score DESC,"
             " achieved_at, player)' WHERE name = 'scores_by_rank';"
             "PRAGMA user_version = 1;");
       },
       "damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dbPath());
    c.prepare();
    const std::string before = readBytes(dbPath());
    ASSERT_FALSE(before.empty());
    {
      LeaderboardStore store(dbPath(), clock());
      EXPECT_FALSE(store.usable());
      EXPECT_NE(store.problem().find(c.problem), std::string::npos) << store.problem();
      EXPECT_NE(store.problem().find(dbPath()), std::string::npos) << "names the file: " << store.problem();
      EXPECT_FALSE(store.submit("classic", "bob", 500));
      EXPECT_TRUE(store.top("classic", 10).empty());
      EXPECT_EQ(store.rankOf("classic", "ann"), std::nullopt);
    }
    EXPECT_EQ(readBytes(dbPath()), before);
  }
}

// Another copy of the game, or a backup tool, may hold the file for a while. The store
// never waits for it: the call that meets the lock fails at once and says why, and the
// next call tries again, opening or creating the leaderboard if that is still to do.
TEST_F(LeaderboardStoreTest, ALockFailsOnlyTheCallsThatMeetIt) {
  struct Case {
    const char* what;
    bool existing;  // a leaderboard with ann's score, or no file yet
    HeldLock::Kind kind;
    bool lockedAtOpen;
  };
  const Case cases[] = {
      {"locked when the store opens", true, HeldLock::Kind::Exclusive, true},
      {"read by another program while the store creates the file", false, HeldLock::Kind::Reading, true},
      {"locked during a submit", true, HeldLock::Kind::Exclusive, false},
      {"read by another program during a submit", true, HeldLock::Kind::Reading, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dbPath());
    if (c.existing) LeaderboardStore(dbPath(), clock()).submit("classic", "ann", 300);
    std::optional<HeldLock> lock;
    std::optional<LeaderboardStore> store;
    if (c.lockedAtOpen) {
      lock.emplace(dbPath(), c.kind);
      store.emplace(dbPath(), clock());
    } else {
      store.emplace(dbPath(), clock());
      ASSERT_TRUE(store->usable()) << store->problem();
      lock.emplace(dbPath(), c.kind);
    }
    EXPECT_FALSE(store->submit("classic", "bob", 500));
    EXPECT_NE(store->problem().find("locked"), std::string::npos) << store->problem();

    lock.reset();
    EXPECT_TRUE(store->submit("classic", "bob", 500)) << store->problem();
    EXPECT_TRUE(store->usable());
    EXPECT_EQ(store->top("classic", 10),
              c.existing ? (Entries{{1, "bob", 500}, {2, "ann", 300}}) : (Entries{{1, "bob", 500}}));
  }
}

TEST_F(LeaderboardStoreTest, APathThatCannotBeOpenedFailsCleanly) {
  std::filesystem::create_directory(dbPath());
  LeaderboardStore store(dbPath(), clock());
  EXPECT_FALSE(store.usable());
  EXPECT_FALSE(store.problem().empty());
  EXPECT_FALSE(store.submit("classic", "ann", 1));
  EXPECT_TRUE(store.top("classic", 10).empty());
  EXPECT_TRUE(std::filesystem::is_empty(dbPath()));
}

}  // namespace
}  // namespace gameservices
