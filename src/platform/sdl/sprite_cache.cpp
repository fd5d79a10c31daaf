#include "platform/sdl/sprite_cache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace engine::sdl {

namespace fs = std::filesystem;

namespace {

// A file: the magic line, the key's length and the key, the width, height and pixel
// format, padded so the rows that follow start on a 16-byte boundary.
constexpr char kMagic[] = "brickfall sprite 2\n";
constexpr std::size_t kRowAlignment = 16;

std::size_t headerSize(std::size_t keyLength) {
  const std::size_t size = sizeof kMagic - 1 + 4 + keyLength + 12;
  return (size + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
}

std::uint64_t fnv1a(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

void writeU32(std::ostream& out, std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), sizeof v); }

std::uint32_t readU32(const unsigned char* at) {
  std::uint32_t v = 0;
  std::memcpy(&v, at, sizeof v);
  return v;
}

}  // namespace

std::string SpriteCache::key(const std::string& file, int width, int height) const {
  std::error_code ec;
  const fs::path path = fs::absolute(file, ec);
  const auto bytes = fs::file_size(path, ec);
  if (ec) return {};
  const auto changed =
      std::chrono::duration_cast<std::chrono::nanoseconds>(fs::last_write_time(path, ec).time_since_epoch()).count();
  if (ec) return {};
  return path.string() + '\n' + std::to_string(bytes) + '\n' + std::to_string(static_cast<long long>(changed)) + '\n' +
         std::to_string(width) + 'x' + std::to_string(height) + '\n' + maker_;
}

std::string SpriteCache::pathFor(const std::string& key) const {
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.pixels", static_cast<unsigned long long>(fnv1a(key)));
  return (fs::path(folder_) / name).string();
}

CachedCopy::~CachedCopy() {
  picture_.reset();
  munmap(mapping_, length_);
}

std::unique_ptr<CachedCopy> SpriteCache::find(const std::string& file, int width, int height) const {
  if (folder_.empty()) return nullptr;
  const std::string wanted = key(file, width, height);
  if (wanted.empty()) return nullptr;
  const int fd = open(pathFor(wanted).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  const std::size_t rows = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  const std::size_t length = headerSize(wanted.size()) + rows;
  void* mapping = fstat(fd, &info) == 0 && static_cast<std::size_t>(info.st_size) == length
                      ? mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0)
                      : MAP_FAILED;
  close(fd);
  if (mapping == MAP_FAILED) return nullptr;
  const auto* bytes = static_cast<const unsigned char*>(mapping);
  const std::size_t keyAt = sizeof kMagic - 1 + 4, sizeAt = keyAt + wanted.size();
  const std::uint32_t format = readU32(bytes + sizeAt + 8);
  const bool matches = std::memcmp(bytes, kMagic, sizeof kMagic - 1) == 0 &&
                       readU32(bytes + keyAt - 4) == wanted.size() &&
                       std::memcmp(bytes + keyAt, wanted.data(), wanted.size()) == 0 &&
                       readU32(bytes + sizeAt) == static_cast<std::uint32_t>(width) &&
                       readU32(bytes + sizeAt + 4) == static_cast<std::uint32_t>(height) &&
                       (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_RGBA32);
  // SDL only reads the pixels of a picture made over them.
  SurfacePtr picture(
      matches ? SDL_CreateRGBSurfaceWithFormatFrom(const_cast<unsigned char*>(bytes) + headerSize(wanted.size()), width,
                                                   height, 32, width * 4, format)
              : nullptr);
  if (!picture) {
    munmap(mapping, length);
    return nullptr;
  }
  return std::make_unique<CachedCopy>(mapping, length, std::move(picture));
}

void SpriteCache::store(const std::string& file, int width, int height, SDL_Surface* copy) const {
  if (folder_.empty() || !copy || copy->w != width || copy->h != height) return;
  const std::uint32_t format = copy->format->format;
  if (format != SDL_PIXELFORMAT_RGB888 && format != SDL_PIXELFORMAT_RGBA32) return;
  const std::string k = key(file, width, height);
  if (k.empty()) return;
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (ec) return;
  // Written aside and renamed into place, so a run never reads half a copy.
  const std::string path = pathFor(k);
  const std::string partial = path + "." + std::to_string(getpid());
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(kMagic, sizeof kMagic - 1);
    writeU32(out, static_cast<std::uint32_t>(k.size()));
    out.write(k.data(), static_cast<std::streamsize>(k.size()));
    writeU32(out, static_cast<std::uint32_t>(width));
    writeU32(out, static_cast<std::uint32_t>(height));
    writeU32(out, format);
    const std::size_t written = sizeof kMagic - 1 + 4 + k.size() + 12;
    out.write("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", static_cast<std::streamsize>(headerSize(k.size()) - written));
    for (int y = 0; y < height; ++y)
      out.write(static_cast<const char*>(copy->pixels) + static_cast<std::ptrdiff_t>(y) * copy->pitch,
                static_cast<std::streamsize>(width) * 4);
    if (!out) {
      out.close();
      fs::remove(partial, ec);
      return;
    }
  }
  fs::rename(partial, path, ec);
  if (ec) fs::remove(partial, ec);
  prune();
}

void SpriteCache::prune() const {
  std::error_code ec;
  std::vector<std::pair<fs::file_time_type, fs::path>> copies;
  for (const auto& entry : fs::directory_iterator(folder_, ec))
    if (entry.path().extension() == ".pixels") copies.emplace_back(entry.last_write_time(ec), entry.path());
  if (copies.size() <= static_cast<std::size_t>(kMostCopies)) return;
  // The oldest go, down to three quarters, so pruning is rare.
  std::sort(copies.begin(), copies.end());
  const std::size_t keep = static_cast<std::size_t>(kMostCopies) * 3 / 4;
  for (std::size_t i = 0; i + keep < copies.size(); ++i) fs::remove(copies[i].second, ec);
}

}  // namespace engine::sdl
