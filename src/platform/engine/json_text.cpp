/*
 * Scans raw JSON text once, before parsing, for excessive nesting and numbers beyond a double, and
 * turns byte offsets into line and column.
 */
#include "platform/engine/json_text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace engine {

namespace {
bool partOfNumber(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }
}  // namespace

std::optional<JsonTextFault> findJsonTextFault(std::string_view text) {
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      // Skips the whole string, so brackets and digits inside it do not count; the character after
      // a backslash is stepped over, so \" does not end it.
      for (++i; i < text.size() && text[i] != '"'; ++i)
        if (text[i] == '\\') ++i;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonNesting)
        return JsonTextFault{i, "nested deeper than " + std::to_string(kMaxJsonNesting) + " levels"};
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      const std::size_t end =
          std::find_if_not(text.begin() + static_cast<long>(i), text.end(), partOfNumber) - text.begin();
      const std::string number(text.substr(i, end - i));
      errno = 0;
      const double value = std::strtod(number.c_str(), nullptr);
      // ERANGE also reports underflow, hence the infinity test: 1e999 is a fault, 1e-999 passes.
      if (errno == ERANGE && std::isinf(value)) return JsonTextFault{i, "number " + number + " is too large"};
      // The loop's own increment then lands just past the number.
      i = end - 1;
    }
  }
  return std::nullopt;
}

std::string lineAndColumn(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<long>(offset), '\n');
  const auto lineStart = offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
  const auto column = offset - (lineStart == std::string_view::npos ? 0 : lineStart + 1) + 1;
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace engine
