// The SQLite store is the game's own leaderboard store, so a best is kept exactly as on
// the player's device; only the file is shared as a server's is: a write-ahead log, a
// wait for another program's write, and ranked reads on connections of their own, so
// that reads run beside each other and beside the writes.
#include <atomic>

#include "platform/gameservices/leaderboard_store.h"
#include "server/score_store.h"
#include "server/stores.h"

namespace server {

namespace {

using gameservices::LeaderboardReader;
using gameservices::LeaderboardStore;

class SqliteScoreStore final : public ScoreStore {
 public:
  SqliteScoreStore(const std::string& path, const StoreLimits& limits)
      : store_(path, LeaderboardStore::unixMilliseconds, {true, limits.timeoutMs}) {
    // The readers open the file only once the store has found it sound.
    if (!store_.usable()) return;
    for (int i = 0; i < limits.connections; ++i)
      readers_.push_back(std::make_unique<LeaderboardReader>(path, limits.timeoutMs));
  }
  // Why the file cannot serve; empty when it can.
  std::string problem() const {
    if (!store_.usable()) return store_.problem();
    for (const auto& reader : readers_)
      if (!reader->usable()) return reader->problem();
    return {};
  }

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
    const auto rows = reader().top(leaderboard, limit, error);
    if (!rows) return std::nullopt;
    std::vector<RankedScore> out;
    for (const auto& row : *rows) out.push_back({row.rank, row.player, row.score});
    return out;
  }

  std::optional<RankedScore> best(const std::string& leaderboard, const std::string& player,
                                  std::string& error) override {
    const auto entry = reader().entryOf(leaderboard, player, error);
    if (!entry) return std::nullopt;
    return RankedScore{entry->rank, entry->player, entry->score};
  }

 private:
  // The readers in turn; one that is busy is waited for.
  LeaderboardReader& reader() { return *readers_[next_++ % readers_.size()]; }

  LeaderboardStore store_;
  std::vector<std::unique_ptr<LeaderboardReader>> readers_;
  std::atomic<std::size_t> next_{0};
};

}  // namespace

std::unique_ptr<ScoreStore> openSqliteStore(const std::string& path, const StoreLimits& limits, std::string& error) {
  auto store = std::make_unique<SqliteScoreStore>(path, limits);
  if (error = store->problem(); !error.empty()) return nullptr;
  return store;
}

}  // namespace server
