// Saved runs as any settings file holds them: the game starts on the menu over the
// input as its settings file, takes the run up again when it offers one, and plays it
// for a few seconds. A run no game can reach is ignored; whatever the file, the run
// ends with status 0 or 1 (no Resume button to click) and no crash or overflow.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"

namespace {
constexpr long long kFrames = 240;
constexpr std::size_t kLargestFile = 1 << 14;
constexpr const char* kResume = "frames 1\nclick ResumeButton\nframes 2\ntap 0.5 0.6\nhold left\nseconds 3\n";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kLargestFile) return 0;
  const auto& folder = fuzzing::freshFolder();
  fuzzing::writeFile(folder / "settings.json", fuzzing::bytesOf(data, size));
  const int status = fuzzing::playHeadless(fuzzing::gameAssetsDir(), "Menu", kResume, folder, kFrames);
  if (status < 0 || status > 1) fuzzing::fail("the saved run ended with status " + std::to_string(status));
  return 0;
}
