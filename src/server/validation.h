// The checks every field from outside passes before it is used: player names,
// leaderboard ids and limits. Each returns what is wrong, or empty.
#pragma once

#include <string>

namespace server {

inline constexpr std::size_t kLongestPlayerName = 32;
inline constexpr std::size_t kLongestLeaderboardId = 64;
inline constexpr int kMostRows = 100;

// 1 to 32 bytes of UTF-8, no control characters, no space at either end.
std::string playerNameFault(const std::string& name);
// 1 to 64 of A-Z, a-z, 0-9, '_', '-' and '.'.
std::string leaderboardIdFault(const std::string& id);

}  // namespace server
