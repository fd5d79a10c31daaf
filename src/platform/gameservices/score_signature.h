// Signed scores: each device makes an Ed25519 key of its own at its first start and signs
// every score it sends with it, so the scoreboard can keep a player's name for the device
// that first claimed it. The signature covers the leaderboard, the name, the score and
// the replay (by its SHA-256). It proves who sent a score, never that a person played it.
// Through libsodium.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gameservices {

// The bytes a score's signature covers; `replayDigest`: sha256Hex() of the replay.
std::string signedScoreText(const std::string& leaderboard, const std::string& player, std::int64_t score,
                            const std::string& replayDigest);

// The SHA-256 of `bytes`, in lower-case hex.
std::string sha256Hex(std::string_view bytes);

// Whether `signatureHex` is `publicKeyHex`'s signature of `text` (both lower-case hex).
bool signatureHolds(const std::string& publicKeyHex, const std::string& signatureHex, std::string_view text);

class DeviceKey {
 public:
  // The key kept in the file at `path`; made and written there (0600, whole or not at
  // all) when the file does not exist. None with a message naming the file when it cannot
  // be read or made; a file that holds no key is left as it is.
  static std::optional<DeviceKey> loadOrCreate(const std::string& path, std::string& error);

  std::string publicKeyHex() const;
  std::string signHex(std::string_view text) const;

 private:
  std::array<unsigned char, 64> secret_{};  // libsodium's secret key: the seed and the public key
};

}  // namespace gameservices
