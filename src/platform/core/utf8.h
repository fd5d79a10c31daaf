// UTF-8 text as the game takes it from outside (names, replay lines): well formed, no
// overlong forms, no surrogates, nothing past U+10FFFF, no C1 controls.
#pragma once

#include <cstddef>
#include <string_view>

namespace engine {

// The length of the UTF-8 sequence starting at `i`, or 0 when it is not one.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i);

bool isUtf8(std::string_view text);

}  // namespace engine
