// Replays as a damaged or crafted file brings them: the input follows this build's own
// build line, so every line a recording writes (seed, scene, level, setting, frames,
// input, fault switches) is taken as a replay's, its private data folder made from its
// settings, and played for a few seconds. Whatever the text, the run ends with status
// 0, 1 or 2 and no crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/build_identity.h"
#include "fuzz_support.h"

namespace {
constexpr long long kFrames = 120;
constexpr std::size_t kLongestReplay = 8192;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kLongestReplay) return 0;
  const std::string replay = "build " + std::string(buildIdentity()) + "\n" + fuzzing::bytesOf(data, size);
  const int status = fuzzing::playHeadless(fuzzing::gameAssetsDir(), "Menu", replay, fuzzing::freshFolder(), kFrames);
  if (status < 0 || status > 2) fuzzing::fail("the replay ended with status " + std::to_string(status));
  return 0;
}
