// The SQLite store is the game's own leaderboard store, so a best is kept exactly as on
// the player's device; only the file is shared as a server's is (a write-ahead log, and
// a wait for another program's write).
#include "platform/gameservices/leaderboard_store.h"
#include "server/score_store.h"
#include "server/stores.h"

namespace server {

namespace {

class SqliteScoreStore final : public ScoreStore {
 public:
  SqliteScoreStore(const std::string& path, const StoreLimits& limits)
      : store_(path, gameservices::LeaderboardStore::unixMilliseconds, {true, limits.timeoutMs}) {}
  bool usable() const { return store_.usable(); }
  std::string problem() const { return store_.problem(); }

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
    const auto entry = store_.entryOf(leaderboard, player);
    if (!entry) {
      error = store_.problem();
      return std::nullopt;
    }
    return RankedScore{entry->rank, entry->player, entry->score};
  }

 private:
  gameservices::LeaderboardStore store_;
};

}  // namespace

std::unique_ptr<ScoreStore> openSqliteStore(const std::string& path, const StoreLimits& limits, std::string& error) {
  auto store = std::make_unique<SqliteScoreStore>(path, limits);
  if (!store->usable()) {
    error = store->problem();
    return nullptr;
  }
  return store;
}

}  // namespace server
