#include "server/validation.h"

#include "platform/core/utf8.h"

namespace server {

std::string playerNameFault(const std::string& name) {
  if (name.empty()) return "the player's name is empty";
  if (name.size() > kLongestPlayerName)
    return "the player's name has more than " + std::to_string(kLongestPlayerName) + " bytes";
  if (name.front() == ' ' || name.back() == ' ') return "the player's name begins or ends with a space";
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t length = engine::utf8SequenceLength(name, i);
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

std::string pageOriginFault(const std::string& origin) {
  if (origin == "*") return {};
  const std::size_t host = origin.starts_with("https://") ? 8 : origin.starts_with("http://") ? 7 : 0;
  if (host == 0) return "a page's origin starts with http:// or https:// (or is * for any page)";
  if (host == origin.size()) return "a page's origin names its host";
  for (std::size_t i = host; i < origin.size(); ++i) {
    const char c = origin[i];
    const bool allowed =
        (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    if (!allowed)
      return "a page's origin is its scheme, host and port only, in lower case, such as https://example.org";
  }
  return {};
}

}  // namespace server
