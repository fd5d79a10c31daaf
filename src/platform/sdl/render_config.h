// Where a renderer finds its pictures and its font.
#pragma once

#include <string>

namespace engine::sdl {

struct RenderConfig {
  std::string assetsDir;  // holds sprites/NAME.png, ads/NAME.png and so on
  std::string fontPath;   // TrueType file for every text item
};

}  // namespace engine::sdl
