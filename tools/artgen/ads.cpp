// Full-screen posters for the studio's own games, shown between levels. The overlay draws the
// caption and the close button over them, so they carry no text.
#include <cmath>
#include <numbers>
#include <vector>

#include "artgen.h"

namespace artgen {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr int kWidth = 720;
constexpr int kHeight = 1280;

Sdf screen() { return roundedRect(0, 0, kWidth, kHeight, 0); }

void drawPosterBrick(Canvas& canvas, float x, float y, float width, float height, const BrickColor& brick) {
  // The corner radius follows the height, so a 92 pixel brick gets corners of about 16.6 pixels.
  drawGlossy(canvas, roundedRect(x, y, x + width, y + height, height * 0.18f), y, y + height, brick.color, 5);
  drawBrickMark(canvas, place(brick.mark, {x + width / 2, y + height / 2}, height * 0.16f), brick.color, 3);
}

// A rounded "play" triangle, its visual centre at `center`.
Sdf playTriangle(Vec center, float size) {
  const float h = size * 0.5f;
  // Growing the sharp triangle rounds its corners: at size 130 the points reach 48.75 left and
  // 71.5 right of the centre, and the outline then moves out by 10.4.
  return grow(polygon({center + Vec{-h * 0.75f, -h}, center + Vec{h * 1.1f, 0}, center + Vec{-h * 0.75f, h}}),
              size * 0.08f);
}

// Call this before painting the shape itself, which then covers all but the offset lower part. The
// blur scales with the offset: a drop of 10 gives a 15 pixel ramp.
void drawShadow(Canvas& canvas, const Sdf& shape, float drop) {
  canvas.fill(translate(shape, {0, drop}), withAlpha(kBlack, 0.35f), drop * 1.5f);
}

// Motion streaks trailing a ball of `radius` moving along `heading` (unit length).
void drawStreaks(Canvas& canvas, Vec ball, float radius, Vec heading) {
  const Vec across{-heading.y, heading.x};
  for (int i = -1; i <= 1; ++i) {
    const float offset = static_cast<float>(i) * radius * 0.55f;
    // Streaks begin 0.6 radii behind the centre, so the ball, drawn afterwards, hides their blunt
    // starts. At radius 64 the middle one runs 256 pixels back and the outer two about 179.
    const Vec start = ball + across * offset - heading * (radius * 0.6f);
    const Vec end = start - heading * radius * (i == 0 ? 4.0f : 2.8f);
    canvas.fill(capsule(start, end, radius * (i == 0 ? 0.16f : 0.11f)),
                linear(start, withAlpha(kWhite, 0.75f), end, withAlpha(kWhite, 0)));
  }
}

// Violet night, a sweep of the brick colours, a wall above and a ball breaking loose.
Canvas posterSweep() {
  Canvas canvas(kWidth, kHeight);
  const auto& colors = brickColors();
  canvas.fill(screen(), linear({0, 0}, hex(0x2A1660), {0, kHeight}, hex(0x0A0F2C)));

  const Vec bandNormal{0.38f, 1};
  const float bandWidth = 64;
  for (std::size_t i = 0; i < colors.size(); ++i) {
    // Subtracting 2.5 centres six bands on the anchor point. The offset uses the raw normal, so
    // dividing by its length keeps the centres exactly 64 pixels apart; with a half width of 32
    // the bands then touch without gaps or overlap.
    const Vec point = Vec{360, 700} + bandNormal * ((static_cast<float>(i) - 2.5f) * bandWidth / length(bandNormal));
    canvas.fill(outline(halfPlane(point, bandNormal), bandWidth / 2), colors[i].color);
  }

  constexpr float kBrickW = 200, kBrickH = 92, kGap = 14;
  for (int row = 0; row < 3; ++row) {
    const float y = 110 + static_cast<float>(row) * (kBrickH + kGap);
    // The odd row moves left by half a step, 107 pixels, so its first brick starts at x = -71.
    // Bricks that cross the canvas edge are simply cut off, which makes the wall seem to continue.
    const float shift = row % 2 == 0 ? 0 : -(kBrickW + kGap) / 2;
    for (int col = 0; col < 4; ++col) {
      // Two bricks are already gone where the ball came through.
      if ((row == 2 && col == 2) || (row == 1 && col == 3)) continue;
      const float x = 36 + shift + static_cast<float>(col) * (kBrickW + kGap);
      // The index comes from the grid position, not a running count, so the skipped bricks don't
      // shift their neighbours' colours. Row 2, column 0 gives 8 % 6 = 2.
      drawPosterBrick(canvas, x, y, kBrickW, kBrickH, colors[static_cast<std::size_t>(row * 4 + col) % colors.size()]);
    }
  }

  const Vec ball{500, 520};
  // The heading lines up with the gap in the wall: followed up to y = 368, the middle of the third
  // row, it passes x = 577, inside the missing brick's 464 to 664. Move the ball, the heading and
  // the skipped bricks together.
  drawStreaks(canvas, ball, 64, Vec{0.45f, -0.89f});
  drawShadow(canvas, circle(ball, 64), 10);
  drawBall(canvas, ball, 64);

  const Vec play{360, 900};
  drawShadow(canvas, circle(play, 150), 14);
  drawGlossy(canvas, circle(play, 150), play.y - 150, play.y + 150, hex(0xF4F6FA), 6);
  canvas.fill(playTriangle(play, 130), kAccent);

  drawShadow(canvas, capsule({230, 1170}, {490, 1170}, 34), 8);
  // The shading bounds are the capsule's real extent, 1170 minus and plus its radius of 34.
  drawGlossy(canvas, capsule({230, 1170}, {490, 1170}, 34), 1136, 1204, kAccent, 5);
  return canvas;
}

// A sunburst behind a big play button, a fire ball above and a pyramid of bricks below.
Canvas posterBurst() {
  Canvas canvas(kWidth, kHeight);
  const auto& colors = brickColors();
  const Vec focus{360, 560};
  canvas.fill(screen(), radial(focus, 1000, hex(0x3B1F7A), hex(0x0C0824)));

  constexpr int kRays = 18;
  // Stepping by two paints nine wedges of 20 degrees with equal gaps between them. Their 1600
  // pixel reach puts the outer edges well beyond the farthest corner, about 805 pixels from the
  // focus.
  for (int i = 0; i < kRays; i += 2) {
    const float from = static_cast<float>(i) * 2 * kPi / kRays;
    const float to = from + 2 * kPi / kRays;
    canvas.fill(polygon({focus, focus + Vec{std::cos(from), std::sin(from)} * 1600,
                         focus + Vec{std::cos(to), std::sin(to)} * 1600}),
                withAlpha(kWhite, 0.05f));
  }

  constexpr float kBrickW = 150, kBrickH = 74, kGap = 12;
  std::size_t colorIndex = 0;
  for (int row = 0; row < 4; ++row) {
    const int count = 4 - row;
    const float y = 1150 - static_cast<float>(row) * (kBrickH + kGap);
    // Each row is centred by its own width. The bottom row of four spans 4 * 150 + 3 * 12 = 636
    // and starts at x = 42; the single top brick starts at 285.
    const float span = static_cast<float>(count) * kBrickW + static_cast<float>(count - 1) * kGap;
    for (int col = 0; col < count; ++col) {
      const float x = (kWidth - span) / 2 + static_cast<float>(col) * (kBrickW + kGap);
      drawPosterBrick(canvas, x, y, kBrickW, kBrickH, colors[colorIndex++ % colors.size()]);
    }
  }

  const Vec ball{540, 230};
  drawStreaks(canvas, ball, 46, Vec{0.6f, -0.8f});
  // The fire ball's radius includes its flames and glow, so it is larger than the 46 used to size
  // the streaks.
  drawFireBall(canvas, ball, 84);

  // This square is centred on the focus, so the rays spread from behind the button and the
  // triangle sits in its middle.
  const Sdf button = roundedRect(210, 410, 510, 710, 70);
  drawShadow(canvas, button, 16);
  drawGlossy(canvas, button, 410, 710, kAccent, 7);
  const Sdf triangle = playTriangle(focus, 150);
  canvas.fill(translate(triangle, {0, 5}), withAlpha(kBlack, 0.25f), 4);
  canvas.fill(triangle, kWhite);
  return canvas;
}

}  // namespace

std::vector<Image> makeHouseAds() {
  std::vector<Image> ads;
  ads.push_back({"house_ad_1", posterSweep()});
  ads.push_back({"house_ad_2", posterBurst()});
  return ads;
}

}  // namespace artgen
