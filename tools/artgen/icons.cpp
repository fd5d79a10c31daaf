// The home-screen icon of the web version: the paddle sending the ball up into a wall of
// bricks, on the game's night-blue ground. It fills the whole square and keeps everything that
// matters inside the middle 80 % circle, so a launcher may cut it to any mask.
#include <string>
#include <vector>

#include "artgen.h"

namespace artgen {
namespace {

// Drawn on a 512-unit square scaled to `size` pixels, so every size is drawn sharp, not resampled.
Canvas appIcon(int size) {
  Canvas canvas(size, size);
  const float s = static_cast<float>(size) / 512.0f;
  const auto at = [s](float x, float y) { return Vec{x * s, y * s}; };
  const Sdf square = roundedRect(0, 0, static_cast<float>(size), static_cast<float>(size), 0);
  canvas.fill(square, linear(at(0, 0), hex(0x1B2D60), at(0, 512), hex(0x070B1E)));
  canvas.fill(square, radial(at(256, 150), 420 * s, withAlpha(hex(0x2B4A9E), 0.35f), withAlpha(hex(0x2B4A9E), 0)));

  // Two rows of bricks, the lower one missing the brick the ball has just broken.
  const auto& colors = brickColors();
  constexpr float kBrickWidth = 104, kBrickHeight = 56, kGap = 12, kLeft = 88, kTop = 104;
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col < 3; ++col) {
      if (row == 1 && col == 2) continue;
      const float x = kLeft + static_cast<float>(col) * (kBrickWidth + kGap) + (row == 1 ? kBrickWidth / 2 : 0);
      const float y = kTop + static_cast<float>(row) * (kBrickHeight + kGap);
      const BrickColor& brick = colors[static_cast<std::size_t>(row * 3 + col) % colors.size()];
      const Sdf face = roundedRect(x * s, y * s, (x + kBrickWidth) * s, (y + kBrickHeight) * s, 12 * s);
      drawGlossy(canvas, face, y * s, (y + kBrickHeight) * s, brick.color, 3 * s);
      drawBrickMark(canvas, place(brick.mark, at(x + kBrickWidth / 2, y + kBrickHeight / 2), 9 * s), brick.color,
                    2 * s);
    }
  }

  // The ball rising from the paddle, a streak behind it.
  const Vec ball = at(330, 286);
  const Vec trail = at(262, 372);
  canvas.fill(capsule(ball, trail, 9 * s), linear(ball, withAlpha(kWhite, 0.7f), trail, withAlpha(kWhite, 0)));
  canvas.fill(circle(ball, 44 * s), radial(ball, 44 * s, withAlpha(kWhite, 0.45f), withAlpha(kWhite, 0)));
  drawBall(canvas, ball, 30 * s);
  drawGlossy(canvas, roundedRect(146 * s, 392 * s, 366 * s, 428 * s, 18 * s), 392 * s, 428 * s, kAccent, 3 * s);
  return canvas;
}

}  // namespace

std::vector<Image> makeAppIcons() {
  std::vector<Image> icons;
  for (int size : {192, 512}) icons.push_back({"icon-" + std::to_string(size), appIcon(size)});
  return icons;
}

}  // namespace artgen
