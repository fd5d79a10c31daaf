// The game's generated art and sound: every sprite, house ad, sound effect and app icon, drawn from code
// so the assets can be rebuilt byte for byte.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "canvas.h"

namespace artgen {

struct Image {
  std::string name;
  Canvas canvas;
};

// The engine takes a sprite's world size as its pixel size over its pixels per unit.
struct Sprite {
  Image image;
  int pixelsPerUnit;
};

// The paddle's and the buttons' colour, chosen to stand apart from every brick.
inline constexpr Color kAccent = hex(0xFF4D7E);

// The six single-hit brick colours (Okabe-Ito, safe for colour-blind players), shared by the
// sprites, the emblem and the posters. Each also carries its own mark, drawn at unit size around
// the origin, so that no player has to tell bricks apart by colour alone.
struct BrickColor {
  const char* name;
  Color color;
  Sdf mark;
};
const std::vector<BrickColor>& brickColors();

// A brick's mark, engraved into a face of colour `base`.
void drawBrickMark(Canvas& canvas, const Sdf& placedMark, Color base, float depth);
// The glossy white ball, for the sprite and for the bigger balls of the emblem and posters.
void drawBall(Canvas& canvas, Vec center, float radius);
// The fire ball: a hot core inside flame tongues and a glow that all stay within `radius`.
void drawFireBall(Canvas& canvas, Vec center, float radius);

std::vector<Sprite> makeSprites();
std::vector<Image> makeHouseAds();
// The web version's home-screen icons, one per size a browser asks for.
std::vector<Image> makeAppIcons();
void writeBreakSound(const std::filesystem::path& path);

}  // namespace artgen
