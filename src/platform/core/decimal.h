// Reads numbers typed in scripts and on the command line.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// A plain decimal number ("0.5", "-3", "1e-3") that fills the whole text: no '+', no
// hex, no spaces, nothing infinite, as from_chars reads it. strtod does the reading,
// since the web build's compiler has no floating-point from_chars.
inline std::optional<double> parseDecimal(std::string_view text) {
  if (text.empty() || text.find_first_of("+xX \t\n") != std::string_view::npos) return std::nullopt;
  const std::string copy(text);
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (errno == ERANGE || end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace engine
