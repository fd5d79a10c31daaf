#include "server/validation.h"

namespace server {

namespace {

// The length of the UTF-8 sequence starting at `i`, or 0 when it is not one.
std::size_t sequenceLength(const std::string& text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  unsigned min = 0, code = 0;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, min = 0x80, code = lead & 0x1Fu;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, min = 0x800, code = lead & 0x0Fu;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, min = 0x10000, code = lead & 0x07u;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3Fu);
  }
  // No overlong forms, no surrogates, nothing past U+10FFFF, no C1 controls.
  if (code < min || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF || (code >= 0x80 && code < 0xA0)) return 0;
  return length;
}

}  // namespace

std::string playerNameFault(const std::string& name) {
  if (name.empty()) return "the player's name is empty";
  if (name.size() > kLongestPlayerName)
    return "the player's name has more than " + std::to_string(kLongestPlayerName) + " bytes";
  if (name.front() == ' ' || name.back() == ' ') return "the player's name begins or ends with a space";
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t length = sequenceLength(name, i);
    if (length == 0) return "the player's name is not UTF-8 text";
    if (length == 1 && (static_cast<unsigned char>(name[i]) < 0x20 || name[i] == 0x7F))
      return "the player's name holds a control character";
    i += length;
  }
  return {};
}

std::string leaderboardIdFault(const std::string& id) {
  if (id.empty() || id.size() > kLongestLeaderboardId)
    return "a leaderboard id has 1 to " + std::to_string(kLongestLeaderboardId) + " characters";
  for (char c : id) {
    const bool allowed =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    if (!allowed) return "a leaderboard id holds only letters, digits, '_', '-' and '.'";
  }
  return {};
}

}  // namespace server
