// The leaderboard file as the input: the store must use it or refuse it and say why, a
// file it refuses must be left byte for byte as it was, and a score it saves must show
// on the board.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/gameservices/leaderboard_store.h"

namespace {

using gameservices::LeaderboardStore;

constexpr std::size_t kLargestInput = 1 << 17;

void checkFile(const std::uint8_t* data, std::size_t size) {
  const auto file = fuzzing::freshFolder() / "leaderboard.sqlite3";
  const std::string old = fuzzing::bytesOf(data, size);
  fuzzing::writeFile(file, old);
  bool usable = false;
  {
    LeaderboardStore store(file.string(), [] { return std::int64_t{1}; });
    usable = store.usable();
    const bool saved = store.submit("board", "player", 150);
    const std::string why = store.problem();
    const auto top = store.top("board", 10);
    const auto rank = store.rankOf("board", "player");
    if (!saved && why.empty()) fuzzing::fail("a failed submit gives no cause");
    if (saved && (top.empty() || !rank)) fuzzing::fail("a saved score does not show on the board");
    if (!usable && (saved || !top.empty() || rank)) fuzzing::fail("an unusable store answered");
  }
  if (!usable && fuzzing::readFile(file) != old) fuzzing::fail("a file the store refused was changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size <= kLargestInput) checkFile(data, size);
  return 0;
}
