// One of the game's data files replaced by the input (FUZZED_FILE, under the assets
// folder; the rest are the game's own), then the game started in START_SCENE with a
// tap that launches the ball and a paddle moved both ways. Broken data must stop the
// start with status 1 and its one line, never crash, never throw, and never stop the
// game half-way (a Box2D assertion on play is a crash here).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_support.h"

#ifndef FUZZED_FILE
#error "FUZZED_FILE names the data file the input replaces"
#endif
#ifndef START_SCENE
#define START_SCENE "SampleScene"
#endif

namespace {

namespace fs = std::filesystem;

constexpr const char* kPlay =
    "frames 2\n"
    "tap 0.5 0.6\n"
    "hold left\n"
    "frames 30\n"
    "hold right\n"
    "frames 60\n";
constexpr long long kFrames = 100;
constexpr std::size_t kLargestFile = 1 << 16;

// A copy of the assets folder made of links to the game's files, except the folders on
// the way to the fuzzed file, which are real, so the file can be replaced.
fs::path linkAssets(const fs::path& into) {
  const fs::path source = fuzzing::gameAssetsDir();
  const fs::path fuzzed = FUZZED_FILE;
  const fs::path copy = into / "assets";
  fs::create_directories(copy / fuzzed.parent_path());
  fs::path real = copy;
  fs::path from = source;
  for (const auto& part : fuzzed.parent_path()) {
    for (const auto& entry : fs::directory_iterator(from))
      if (entry.path().filename() != part) fs::create_symlink(entry.path(), real / entry.path().filename());
    real /= part;
    from /= part;
  }
  for (const auto& entry : fs::directory_iterator(from))
    if (entry.path().filename() != fuzzed.filename()) fs::create_symlink(entry.path(), real / entry.path().filename());
  return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kLargestFile) return 0;
  static const fuzzing::ScratchFolder assetsFolder;
  static const fs::path assets = linkAssets(assetsFolder.path());
  const fs::path& folder = fuzzing::freshFolder();
  fuzzing::writeFile(assets / FUZZED_FILE, fuzzing::bytesOf(data, size));
  const int status = fuzzing::playHeadless(assets.string(), START_SCENE, kPlay, folder, kFrames);
  if (status != 0 && status != 1) fuzzing::fail("the game ended with status " + std::to_string(status));
  return 0;
}
