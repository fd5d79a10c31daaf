#include "platform/core/log.h"

#include <cstdio>

namespace engine {

std::string_view logLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return "error";
    case LogLevel::Warning: return "warning";
    case LogLevel::Info: return "info";
  }
  return "info";
}

void Log::write(LogLevel level, const std::string& text) {
  if (echo_ && level <= consoleLevel_)
    std::fprintf(stderr, "brickfall: %s: %s\n", logLevelName(level).data(), text.c_str());
  if (listener_) listener_(level, text);
}

}  // namespace engine
