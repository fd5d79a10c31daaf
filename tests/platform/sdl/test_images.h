// Small PNG helpers for the renderer tests: write a solid picture, read pixels back.
#pragma once

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/core/math.h"
#include "platform/sdl/sdl_handles.h"

namespace engine::sdl::test {

inline void writeSolidPng(const std::string& path, int width, int height, Color color) {
  SurfacePtr surface(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32));
  ASSERT_TRUE(surface) << SDL_GetError();
  SDL_FillRect(surface.get(), nullptr, SDL_MapRGBA(surface->format, color.r, color.g, color.b, color.a));
  ASSERT_EQ(IMG_SavePNG(surface.get(), path.c_str()), 0) << IMG_GetError();
}

// The picture at `path` as RGBA32, or null.
inline SurfacePtr loadRgba(const std::string& path) {
  SurfacePtr loaded(IMG_Load(path.c_str()));
  if (!loaded) return nullptr;
  return SurfacePtr(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_RGBA32, 0));
}

inline Color pixelAt(const SDL_Surface& surface, int x, int y) {
  const auto* row = static_cast<const Uint8*>(surface.pixels) + y * surface.pitch;
  Uint32 value;
  SDL_memcpy(&value, row + x * 4, sizeof value);
  Color c;
  SDL_GetRGBA(value, surface.format, &c.r, &c.g, &c.b, &c.a);
  return c;
}

// Colours match within `tolerance` per channel (smooth scaling and blending round).
inline testing::AssertionResult colorNear(Color actual, Color expected, int tolerance = 3) {
  const auto off = [&](int a, int b) { return std::abs(a - b) > tolerance; };
  if (off(actual.r, expected.r) || off(actual.g, expected.g) || off(actual.b, expected.b) || off(actual.a, expected.a))
    return testing::AssertionFailure() << "got (" << +actual.r << "," << +actual.g << "," << +actual.b << ","
                                       << +actual.a << "), want (" << +expected.r << "," << +expected.g << ","
                                       << +expected.b << "," << +expected.a << ")";
  return testing::AssertionSuccess();
}

}  // namespace engine::sdl::test
