#include "platform/core/png_header.h"

#include <algorithm>
#include <array>
#include <fstream>

namespace engine {

namespace {
constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kHeaderBytes = 8 + 8 + 13;  // signature, IHDR length and type, IHDR data

std::uint32_t bigEndian32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
         std::uint32_t{bytes[at + 3]};
}
}  // namespace

std::optional<PngSize> pngSize(std::span<const std::uint8_t> head) {
  if (head.size() < kHeaderBytes || !std::equal(kSignature.begin(), kSignature.end(), head.begin())) return {};
  const bool ihdrFirst =
      bigEndian32(head, 8) == 13 && head[12] == 'I' && head[13] == 'H' && head[14] == 'D' && head[15] == 'R';
  const PngSize size{bigEndian32(head, 16), bigEndian32(head, 20)};
  const auto sane = [](std::uint32_t v) { return v > 0 && v <= 0x7FFFFFFFu; };
  if (!ihdrFirst || !sane(size.width) || !sane(size.height)) return {};
  return size;
}

std::optional<PngSize> pngFileSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::array<std::uint8_t, kHeaderBytes> head{};
  if (!in.read(reinterpret_cast<char*>(head.data()), head.size())) return {};
  return pngSize(head);
}

}  // namespace engine
