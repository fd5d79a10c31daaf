#include "platform/core/audio.h"

#include <filesystem>

namespace engine {

bool SilentAudio::loadClip(const std::string&, const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace engine
