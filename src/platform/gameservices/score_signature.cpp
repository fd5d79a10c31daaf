#include "platform/gameservices/score_signature.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace gameservices {

namespace {

// The key file: this word, then the key's 32-byte seed in hex.
constexpr std::string_view kKeyWord = "ed25519 ";

bool sodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string hex(const unsigned char* bytes, std::size_t size) {
  std::string text(size * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), bytes, size);
  text.pop_back();
  return text;
}

// Exactly `size` bytes of lower-case hex, nothing else.
bool fromHex(const std::string& text, unsigned char* bytes, std::size_t size) {
  if (text.size() != size * 2 || text.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
  std::size_t read = 0;
  return sodium_hex2bin(bytes, size, text.data(), text.size(), nullptr, &read, nullptr) == 0 && read == size;
}

std::string systemError(const std::string& path, const char* what) {
  return path + ": " + what + ": " + std::strerror(errno);
}

// Written whole and synced under a temporary name, then linked into place, which fails
// when another copy of the game made the key first: that key is the device's then. A file
// system without hard links (the browser's) has it renamed into place instead.
bool writeNewKeyFile(const std::string& path, const std::string& text, std::string& error) {
  const std::string temporary = path + ".new-" + std::to_string(::getpid());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = systemError(temporary, "cannot write the device's key");
    return false;
  }
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  if (!written) error = systemError(temporary, "cannot write the device's key");
  ::close(fd);
  const bool linked = written && (::link(temporary.c_str(), path.c_str()) == 0 || errno == EEXIST ||
                                  ::rename(temporary.c_str(), path.c_str()) == 0);
  if (written && !linked) error = systemError(path, "cannot write the device's key");
  ::unlink(temporary.c_str());
  return linked;
}

}  // namespace

std::string signedScoreText(const std::string& leaderboard, const std::string& player, std::int64_t score,
                            const std::string& replayDigest) {
  // Names and boards hold no line breaks (the server refuses them), so the lines stay apart.
  return "brickfall score\n" + leaderboard + "\n" + player + "\n" + std::to_string(score) + "\n" + replayDigest + "\n";
}

std::string sha256Hex(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return hex(digest, sizeof digest);
}

bool signatureHolds(const std::string& publicKeyHex, const std::string& signatureHex, std::string_view text) {
  unsigned char key[crypto_sign_PUBLICKEYBYTES];
  unsigned char signature[crypto_sign_BYTES];
  if (!sodiumReady() || !fromHex(publicKeyHex, key, sizeof key) || !fromHex(signatureHex, signature, sizeof signature))
    return false;
  return crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                     key) == 0;
}

std::optional<DeviceKey> DeviceKey::loadOrCreate(const std::string& path, std::string& error) {
  if (!sodiumReady()) {
    error = "cannot start libsodium";
    return std::nullopt;
  }
  unsigned char seed[crypto_sign_SEEDBYTES];
  if (::access(path.c_str(), F_OK) != 0) {
    randombytes_buf(seed, sizeof seed);
    if (!writeNewKeyFile(path, std::string(kKeyWord) + hex(seed, sizeof seed) + "\n", error)) return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = systemError(path, "cannot read the device's key");
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string line = text.str();
  if (line.ends_with('\n')) line.pop_back();
  if (!line.starts_with(kKeyWord) || !fromHex(line.substr(kKeyWord.size()), seed, sizeof seed)) {
    error = path + ": not a device key (\"ed25519\" and 64 hex digits); left as it is";
    return std::nullopt;
  }
  DeviceKey key;
  unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
  crypto_sign_seed_keypair(publicKey, key.secret_.data(), seed);
  sodium_memzero(seed, sizeof seed);
  return key;
}

std::string DeviceKey::publicKeyHex() const {
  // libsodium's secret key ends with the public key.
  return hex(secret_.data() + crypto_sign_SEEDBYTES, crypto_sign_PUBLICKEYBYTES);
}

std::string DeviceKey::signHex(std::string_view text) const {
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                       secret_.data());
  return hex(signature, sizeof signature);
}

}  // namespace gameservices
