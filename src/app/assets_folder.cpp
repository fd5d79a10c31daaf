#include "app/assets_folder.h"

#include <cstdlib>
#include <filesystem>

#include "app/media_module.h"

namespace fs = std::filesystem;

namespace {

fs::path programFolder(const char* argv0) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) exe = fs::absolute(argv0 ? argv0 : "", ec);
  return exe.parent_path();
}

}  // namespace

std::string findAssetsFolder(const char* argv0) {
  std::error_code ec;
  const fs::path dir = programFolder(argv0);
  for (const fs::path& candidate :
       {dir / ".." / "share" / "brickfall" / "assets", dir / "assets", dir / ".." / "assets"})
    if (fs::is_directory(candidate / "scenes", ec)) return fs::weakly_canonical(candidate, ec).string();
  return {};
}

std::string findMediaModule(const char* argv0) {
  std::error_code ec;
  const fs::path dir = programFolder(argv0);
  const fs::path installed = dir / ".." / "lib" / "brickfall" / kMediaModuleFile;
  if (fs::is_regular_file(installed, ec)) return fs::weakly_canonical(installed, ec).string();
  return (dir / kMediaModuleFile).string();
}

std::string spriteCacheFolder() {
  // The XDG rule: a cache home that is not an absolute path is ignored.
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
    return (fs::path(cache) / "brickfall" / "sprites").string();
  if (const char* home = std::getenv("HOME"); home && *home)
    return (fs::path(home) / ".cache" / "brickfall" / "sprites").string();
  return {};
}
