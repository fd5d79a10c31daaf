// Checks on a JSON text before it is parsed, for what the parser takes but the game
// cannot use safely: nesting deeper than any of our files needs (reading, copying or
// printing a deep value recurses once per level), and numbers too large for a double.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// Our deepest file (a scene: objects, behaviours, fields, a list value) nests 6 levels.
inline constexpr int kMaxJsonNesting = 32;

struct JsonTextFault {
  std::size_t offset;   // where in the text, counted in bytes from 0
  std::string message;  // "nested deeper than 32 levels", "number 1e999 is too large"
};

// The first such fault of `text`, or none. Syntax errors are left to the parser.
std::optional<JsonTextFault> findJsonTextFault(std::string_view text);

// "line L, column C" of a byte offset in `text`, both counted from 1.
std::string lineAndColumn(std::string_view text, std::size_t offset);

}  // namespace engine
