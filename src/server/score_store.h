// Where the scoreboard server keeps each player's best score per leaderboard: a SQLite
// file (the game's own leaderboard store) or PostgreSQL, the one store that several
// servers share. Both keep a best as the game's local store does: a score replaces the
// player's best only when it is higher, and equal scores rank by who reached them first,
// then by name. Every query is parameterised.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace server {

struct RankedScore {
  int rank = 0;  // 1 is the best
  std::string player;
  std::int64_t score = 0;
};

// Safe to use from many threads at once.
class ScoreStore {
 public:
  virtual ~ScoreStore() = default;
  // Keeps `score` if it beats the player's best, and gives the player's best with its
  // rank; none with a message when the store failed.
  virtual std::optional<RankedScore> submit(const std::string& leaderboard, const std::string& player,
                                            std::int64_t score, std::string& error) = 0;
  // The best `limit` players, best first; none with a message when the store failed.
  virtual std::optional<std::vector<RankedScore>> top(const std::string& leaderboard, int limit,
                                                      std::string& error) = 0;
  // The player's best and rank; none: no score yet, or (with a message) a failure.
  virtual std::optional<RankedScore> best(const std::string& leaderboard, const std::string& player,
                                          std::string& error) = 0;

  // Who may score under a name, and which games counted already: tables of their own
  // beside the scores. The key that holds `player` (empty: none) and the player whose
  // score the game with `digest` counted for (empty: none).
  struct Holders {
    std::string key, player;
  };
  virtual std::optional<Holders> holders(const std::string& player, const std::string& digest, std::string& error) = 0;
  // In one transaction: binds `player` to `key` unless a key holds the name already, and,
  // the name being `key`'s, counts the game for `player` unless it counted already; the
  // holders after. None with a message
  // when the store failed.
  virtual std::optional<Holders> claim(const std::string& player, const std::string& key, const std::string& digest,
                                       std::string& error) = 0;

  // The replays behind the bests, which the server serves so that players can watch
  // them. Keeps `replay` as the player's on that leaderboard when `score` beats the
  // score of the replay kept so far (an equal score keeps the earlier one, as the best
  // does); false with a message when the store failed.
  virtual bool keepReplay(const std::string& leaderboard, const std::string& player, std::int64_t score,
                          const std::string& replay, std::string& error) = 0;
  // The replay behind the player's best; none: none kept, or (with a message) a failure.
  virtual std::optional<std::string> replayOf(const std::string& leaderboard, const std::string& player,
                                              std::string& error) = 0;
};

struct StoreLimits {
  // Connections each server keeps: to PostgreSQL, which several servers share (its
  // default allows 100 in all); to a SQLite file, for the ranked reads.
  int connections = 8;
  // Longest a query may take, or wait for a lock (SQLite: for another program's write),
  // before its request is answered "store unavailable".
  int timeoutMs = 5000;
};

// `database` is a SQLite file, or a postgresql:// address. Null with a message when it
// cannot be opened.
std::unique_ptr<ScoreStore> openScoreStore(const std::string& database, const StoreLimits& limits, std::string& error);

// For messages: the address without its password.
std::string shownDatabase(const std::string& database);

}  // namespace server
