/*
 * Builds the whole escaped line first, then hands it to standard error in one write, so the only
 * newline is the one logLine adds.
 */
#include "server/server_log.h"

#include <cstdio>

namespace server {

std::string escapedForLog(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // A negative char would make kHex[byte >> 4] index outside the table.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      constexpr const char* kHex = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

void logLine(std::string_view text) {
  const std::string line = "brickfall-server: " + escapedForLog(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace server
