// What a frame shows, in logical screen pixels, back to front. The engine fills it
// from the scene (sprites, particles, labels, buttons) and the overlays; a renderer
// only draws it, so the same frame can go to a window or to an offscreen PNG.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "platform/core/math.h"

namespace engine {

enum class TextAlign { Left, Center, Right };

// A picture stretched over `dest`. `sprite` names assets/sprites/NAME.png, or, when
// it holds a '/', a PNG relative to assets/ ("ads/house_1" is assets/ads/house_1.png).
// It is rotated about its
// centre by `angleDegrees` (clockwise on screen), multiplied by `tint`.
struct DrawSprite {
  std::string sprite;
  Rect dest;
  float angleDegrees = 0.0f;
  Color tint;
};

// A filled rectangle with optionally rounded corners (radius in pixels).
struct DrawRect {
  Rect dest;
  Color color;
  float cornerRadius = 0.0f;
};

// One line of text. `anchor` is the point the alignment refers to: the left end,
// the centre or the right end of the line, vertically its middle.
struct DrawText {
  std::string text;
  Vec2 anchor;
  float size = 32.0f;  // font size in logical pixels
  TextAlign align = TextAlign::Center;
  Color color;
};

using DrawItem = std::variant<DrawSprite, DrawRect, DrawText>;

struct DrawList {
  Color clearColor{12, 14, 28, 255};
  std::vector<DrawItem> items;
  // Sprites whose textures the renderer may release after this frame (a destroyed
  // advertisement's creative); drawing one again simply loads it again.
  std::vector<std::string> releasedSprites;

  void clear() {
    items.clear();
    releasedSprites.clear();
  }
  void sprite(DrawSprite s) { items.emplace_back(std::move(s)); }
  void rect(DrawRect r) { items.emplace_back(r); }
  void text(DrawText t) { items.emplace_back(std::move(t)); }
};

}  // namespace engine
