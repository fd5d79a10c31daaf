// Scripts as the command line takes them: every line is checked before the first
// frame, then the game plays it from the menu for a few seconds. Whatever the text,
// the run ends with status 0, 1 or 2 and no crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"

namespace {
// Long enough to press Play and launch the ball; a longer script only plays longer.
constexpr long long kFrames = 120;
constexpr std::size_t kLongestScript = 8192;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kLongestScript) return 0;
  const int status = fuzzing::playHeadless(fuzzing::gameAssetsDir(), "Menu", fuzzing::bytesOf(data, size),
                                           fuzzing::freshFolder(), kFrames);
  if (status < 0 || status > 2) fuzzing::fail("the script ended with status " + std::to_string(status));
  return 0;
}
