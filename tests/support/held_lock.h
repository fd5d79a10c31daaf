// Another program's connection to a leaderboard file, holding a lock on it until
// released: as another copy of the game writing a score, or a backup tool reading it.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

class HeldLock {
 public:
  // EXCLUSIVE keeps every other connection out; a read transaction keeps others from
  // committing a write.
  enum class Kind { Exclusive, Reading };

  explicit HeldLock(const std::string& path, Kind kind = Kind::Exclusive) {
    sqlite3_open(path.c_str(), &db_);
    const char* begin = kind == Kind::Exclusive ? "BEGIN EXCLUSIVE;" : "BEGIN; SELECT count(*) FROM sqlite_master;";
    if (sqlite3_exec(db_, begin, nullptr, nullptr, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot lock " << path << ": " << sqlite3_errmsg(db_);
    }
  }
  ~HeldLock() { release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

  void release() {
    if (!db_) return;
    sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
    db_ = nullptr;
  }

 private:
  sqlite3* db_ = nullptr;
};
