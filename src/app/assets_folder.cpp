#include "app/assets_folder.h"

#include <filesystem>

namespace fs = std::filesystem;

std::string findAssetsFolder(const char* argv0) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) exe = fs::absolute(argv0 ? argv0 : "", ec);
  const fs::path dir = exe.parent_path();
  for (const fs::path& candidate :
       {dir / ".." / "share" / "brickfall" / "assets", dir / "assets", dir / ".." / "assets"})
    if (fs::is_directory(candidate / "scenes", ec)) return fs::weakly_canonical(candidate, ec).string();
  return {};
}
