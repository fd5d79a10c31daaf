// The size a PNG file declares, read from its header without decoding the picture.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace engine {

struct PngSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The header is the signature, then the IHDR chunk (length 13) with the width and the
// height, each 1 to 2^31 - 1. Nothing when `head` does not open like a PNG.
std::optional<PngSize> pngSize(std::span<const std::uint8_t> head);
// The same for the first bytes of a file; nothing when it cannot be read.
std::optional<PngSize> pngFileSize(const std::string& path);

}  // namespace engine
