// What the fuzz targets share: a scratch folder of their own, the game played
// headless in-process, and the way a broken property ends a run (like a crash, so the
// fuzzer keeps the input).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace fuzzing {

// A folder of its own under $TMPDIR, removed with it. (The fuzz runner points $TMPDIR at
// a memory file system, where a sync costs nothing.)
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  void empty() const;

 private:
  std::filesystem::path path_;
};

// The process's scratch folder, emptied for each call.
const std::filesystem::path& freshFolder();

// Plays `script` headless from `scene` on `assetsDir` with every other file (settings,
// leaderboard) in `dataDir`, for at most `maxFrames` frames, as a fresh process would.
// Returns the exit status brickfall would have.
int playHeadless(const std::string& assetsDir, const std::string& scene, const std::string& script,
                 const std::filesystem::path& dataDir, long long maxFrames);

// The game's own assets folder.
std::string gameAssetsDir();

std::string bytesOf(const std::uint8_t* data, std::size_t size);
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// A property of the input's run does not hold: says which, and aborts.
[[noreturn]] void fail(const std::string& what);

}  // namespace fuzzing
