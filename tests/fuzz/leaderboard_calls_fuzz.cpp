// Calls on a new leaderboard store read from the input (submit, top, rankOf), checked
// against a plain model of the board: each player's best, ranked by score, then the
// earlier, then by name.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "fuzz_support.h"
#include "platform/gameservices/leaderboard_store.h"

namespace {

using gameservices::LeaderboardEntry;
using gameservices::LeaderboardStore;

constexpr std::size_t kLargestInput = 1 << 17;

// Reads the call list from the input, byte by byte; zero once it is used up.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  std::uint8_t byte() { return done() ? 0 : data_[at_++]; }
  std::int64_t score() {
    std::uint64_t value = 0;
    const int width = 1 + byte() % 8;
    for (int i = 0; i < width; ++i) value = value << 8 | byte();
    const int unused = 64 - 8 * width;
    return static_cast<std::int64_t>(value << unused) >> unused;  // a signed number of that width
  }
  std::string name() {
    std::string text;
    for (int n = byte() % 5; n > 0; --n) text.push_back(static_cast<char>(byte()));
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

struct Best {
  std::int64_t score;
  std::int64_t achievedAt;
};

// The board as the store must rank it.
std::vector<LeaderboardEntry> ranked(const std::map<std::string, Best>& board) {
  std::vector<std::pair<std::string, Best>> rows(board.begin(), board.end());
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    if (a.second.score != b.second.score) return a.second.score > b.second.score;
    return std::tie(a.second.achievedAt, a.first) < std::tie(b.second.achievedAt, b.first);
  });
  std::vector<LeaderboardEntry> out;
  for (const auto& [player, best] : rows) out.push_back({static_cast<int>(out.size()) + 1, player, best.score});
  return out;
}

void checkCalls(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  std::int64_t now = 0;
  LeaderboardStore store((fuzzing::freshFolder() / "leaderboard.sqlite3").string(), [&now] { return now; });
  if (!store.usable()) fuzzing::fail("a new store is not usable: " + store.problem());
  std::map<std::string, std::map<std::string, Best>> model;
  const std::string boards[] = {"highscores", "other"};
  while (!in.done()) {
    const std::uint8_t op = in.byte();
    const std::string& board = boards[op >> 7];
    now += in.byte() % 3;  // equal moments too, so names break ties
    switch (op % 3) {
      case 0: {
        const std::string player = in.name();
        const std::int64_t score = in.score();
        if (!store.submit(board, player, score)) fuzzing::fail("submit failed: " + store.problem());
        auto [it, added] = model[board].try_emplace(player, Best{score, now});
        if (!added && score > it->second.score) it->second = {score, now};
        break;
      }
      case 1: {
        const int count = static_cast<int>(in.byte() % 8) - 1;
        auto expected = ranked(model[board]);
        expected.resize(std::min<std::size_t>(expected.size(), std::max(count, 0)));
        if (store.top(board, count) != expected) fuzzing::fail("top() differs from the best scores");
        break;
      }
      default: {
        const std::string player = in.name();
        const auto all = ranked(model[board]);
        const auto found = std::find_if(all.begin(), all.end(), [&](const auto& e) { return e.player == player; });
        const auto rank = store.rankOf(board, player);
        if (found == all.end() ? rank.has_value() : rank != found->rank) fuzzing::fail("rankOf() differs");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size <= kLargestInput) checkCalls(data, size);
  return 0;
}
