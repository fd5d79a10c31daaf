// Sprites made for a size on screen, kept on disk between runs, so a start reads them
// instead of decoding and resampling every picture again. A copy is keyed by its
// picture file (path, size, time of change), the size on screen and the build that
// made it; any change to one of them makes a new copy.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/sdl/sdl_handles.h"

namespace engine::sdl {

// A copy read from the cache: a picture over the file's pages, mapped only as long as
// it is needed to make a texture.
class CachedCopy {
 public:
  CachedCopy(void* mapping, std::size_t length, SurfacePtr picture)
      : mapping_(mapping), length_(length), picture_(std::move(picture)) {}
  ~CachedCopy();
  CachedCopy(const CachedCopy&) = delete;
  CachedCopy& operator=(const CachedCopy&) = delete;
  SDL_Surface* picture() const { return picture_.get(); }

 private:
  void* mapping_;
  std::size_t length_;
  SurfacePtr picture_;
};

class SpriteCache {
 public:
  // `folder` empty: nothing is kept. `maker` names the build, so a copy made by any
  // other build is never used.
  SpriteCache(std::string folder, std::string maker) : folder_(std::move(folder)), maker_(std::move(maker)) {}

  // The copy of `file` at `width` x `height` (RGB888 when opaque, else RGBA32), or null.
  std::unique_ptr<CachedCopy> find(const std::string& file, int width, int height) const;
  // Keeps `copy` for the next run. A cache that cannot be written is simply not kept.
  void store(const std::string& file, int width, int height, SDL_Surface* copy) const;

  // The copies kept at most; beyond it the oldest go.
  static constexpr int kMostCopies = 400;

 private:
  // Empty when the file cannot be looked at.
  std::string key(const std::string& file, int width, int height) const;
  std::string pathFor(const std::string& key) const;
  void prune() const;

  std::string folder_;
  std::string maker_;
};

}  // namespace engine::sdl
