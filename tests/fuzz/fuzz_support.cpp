/*
 * Gives each fuzz input a clean start inside one long-lived process. A target empties the shared
 * folder through freshFolder, writes its input with writeFile, then calls playHeadless, which
 * resets process state before it builds the App. The folder is one static object, so a path from
 * an earlier call stays valid while its contents go at the next. Setup errors end in fail too,
 * just as broken properties do.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/app.h"
#include "support/game_harness.h"

namespace fuzzing {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() {
  std::string pattern = (fs::temp_directory_path() / "brickfall-fuzz-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so the pattern must be a writable string, and it
  // holds the real name only after the call.
  if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make a scratch folder " + pattern);
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void ScratchFolder::empty() const {
  std::error_code ec;
  std::vector<fs::path> left;
  // Paths are gathered first because deleting entries during the walk could upset the iterator. A
  // folder that cannot be opened gives an empty list.
  for (const auto& entry : fs::directory_iterator(path_, ec)) left.push_back(entry.path());
  for (const auto& path : left) fs::remove_all(path, ec);
}

const fs::path& freshFolder() {
  static const ScratchFolder scratch;
  scratch.empty();
  return scratch.path();
}

int playHeadless(const std::string& assetsDir, const std::string& scene, const std::string& script,
                 const fs::path& dataDir, long long maxFrames) {
  testing_support::resetProcessState();
  Options options = testing_support::headlessOptions(scene);
  options.assetsDir = assetsDir;
  options.prefs = (dataDir / "settings.json").string();
  options.maxFrames = maxFrames;
  App app(options);
  app.setScriptText(script, "fuzzed-script");
  return app.run();
}

std::string gameAssetsDir() { return testing_support::gameAssetsDir(); }

std::string bytesOf(const std::uint8_t* data, std::size_t size) {
  // An empty input may come with a null pointer, so data is not touched when size is 0.
  return size == 0 ? std::string() : std::string(reinterpret_cast<const char*>(data), size);
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) fail("cannot write " + path.string());
}

// abort skips destructors, so a scratch folder alive at this point stays on disk.
void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz property broken: %s\n", what.c_str());
  std::abort();
}

}  // namespace fuzzing
