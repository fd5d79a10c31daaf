// The checks every field from outside passes before it is used: player names,
// leaderboard ids and limits. Each returns what is wrong, or empty.
#pragma once

#include <string>

namespace server {

inline constexpr std::size_t kLongestPlayerName = 32;
inline constexpr std::size_t kLongestLeaderboardId = 64;
inline constexpr int kMostRows = 100;

// Puts a player's name in the one form the board keeps it in: Unicode NFC, without
// any kind of space (or an invisible format character) at either end. Then it must be
// 1 to 32 bytes of UTF-8 with at least one visible character, and hold no control
// character, line break, bidirectional control (which would turn the rest of a board's
// row around) or '/' (a name is a segment of a path).
std::string normalisePlayerName(std::string& name);
// 1 to 64 of A-Z, a-z, 0-9, '_', '-' and '.'.
std::string leaderboardIdFault(const std::string& id);
// A web page's origin as a browser names it, http:// or https:// and a host with an
// optional port (no path), or "*" for any page.
std::string pageOriginFault(const std::string& origin);

}  // namespace server
