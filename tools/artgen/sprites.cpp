#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "artgen.h"

namespace artgen {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// Most sprites are drawn at twice the logical screen's 80 px per world unit.
constexpr int kSpritePpu = 160;
constexpr int kBackgroundPpu = 80;

constexpr Color kSteel = hex(0xB4BEC9);
constexpr Color kGunmetal = hex(0x4B535D);
constexpr Color kNavy = hex(0x1E2A4A);

Vec direction(float radians) { return {std::cos(radians), std::sin(radians)}; }

// 0.70 x 0.45 world units, filled but for a 2 px margin.
constexpr int kBrickWidth = 112;
constexpr int kBrickHeight = 72;
const Vec kBrickCenter{56, 36};
Sdf brickShape() { return roundedRect(2, 2, 110, 70, 12); }

Canvas singleHitBrick(const BrickColor& brick) {
  Canvas canvas(kBrickWidth, kBrickHeight);
  drawGlossy(canvas, brickShape(), 2, 70, brick.color);
  drawBrickMark(canvas, place(brick.mark, kBrickCenter, 12), brick.color, 1.5f);
  return canvas;
}

void drawRivet(Canvas& canvas, Vec at, float radius, Color metal) {
  canvas.fill(circle(at + Vec{0, 1}, radius), withAlpha(kBlack, 0.35f));
  canvas.fill(circle(at, radius), darken(metal, 0.5f));
  canvas.fill(circle(at, radius - 1),
              radial(at - Vec{radius, radius} * 0.4f, radius * 1.6f, lighten(metal, 0.75f), darken(metal, 0.2f)));
}

// Cracks start at the chip knocked out of the top edge and run down to the bottom.
void drawCracks(Canvas& canvas, const Sdf& face) {
  const Sdf cracks =
      intersect(unite({polyline({{77, 9}, {72, 19}, {76, 28}, {63, 38}, {58, 52}, {50, 71}}, 1.3f),
                       polyline({{63, 38}, {75, 44}, {84, 53}}, 1.0f), polyline({{72, 19}, {59, 23}, {47, 19}}, 0.9f),
                       polyline({{26, 71}, {31, 61}, {27, 51}, {33, 44}}, 1.0f)}),
                grow(face, -1));
  canvas.fill(translate(cracks, {0.8f, 1.2f}), withAlpha(kWhite, 0.5f));
  canvas.fill(cracks, hex(0x2A2F36));
}

// A steel brick; the second border and the rivets say it takes two hits.
Canvas doubleHitBrick(bool cracked) {
  Canvas canvas(kBrickWidth, kBrickHeight);
  Sdf shape = brickShape();
  if (cracked) shape = subtract(shape, grow(polygon({{66, -2}, {88, -2}, {80, 5}, {76, 11}}), 0.5f));
  drawGlossy(canvas, shape, 2, 70, kSteel);
  const Sdf innerBorder = outline(roundedRect(9, 9, 103, 63, 7), 1.2f);
  canvas.fill(translate(innerBorder, {0, 1.2f}), withAlpha(kWhite, 0.45f));
  canvas.fill(innerBorder, withAlpha(darken(kSteel, 0.45f), 0.9f));
  for (Vec at : {Vec{18, 18}, Vec{94, 18}, Vec{18, 54}, Vec{94, 54}}) {
    drawRivet(canvas, at, 3.5f, kSteel);
  }
  if (cracked) drawCracks(canvas, shape);
  return canvas;
}

void drawBolt(Canvas& canvas, Vec at, float radius) {
  std::vector<Vec> hexagon;
  for (int i = 0; i < 6; ++i) hexagon.push_back(at + direction(kPi / 6 + i * kPi / 3) * radius);
  const Sdf head = grow(polygon(hexagon), 0.5f);
  canvas.fill(translate(head, {0, 1.2f}), withAlpha(kBlack, 0.5f));
  canvas.fill(head, darken(kGunmetal, 0.55f));
  canvas.fill(grow(head, -1.2f), radial(at - Vec{radius, radius} * 0.45f, radius * 1.8f, lighten(kGunmetal, 0.55f),
                                        darken(kGunmetal, 0.1f)));
  canvas.fill(capsule(at - Vec{radius * 0.5f, 0}, at + Vec{radius * 0.5f, 0}, 0.8f), darken(kGunmetal, 0.6f));
}

// Dark, hatched and bolted down: nothing about it looks breakable.
Canvas solidBrick() {
  Canvas canvas(kBrickWidth, kBrickHeight);
  drawGlossy(canvas, brickShape(), 2, 70, kGunmetal, 2.5f);
  const Sdf plate = roundedRect(8, 8, 104, 64, 7);
  canvas.fill(intersect(stripes({1, 1}, 12, 2.4f), grow(plate, -1)), withAlpha(darken(kGunmetal, 0.55f), 0.6f));
  canvas.fill(translate(outline(plate, 1), {0, 1}), withAlpha(kWhite, 0.16f));
  canvas.fill(outline(plate, 1), withAlpha(kBlack, 0.5f));
  for (Vec at : {Vec{16, 16}, Vec{96, 16}, Vec{16, 56}, Vec{96, 56}}) drawBolt(canvas, at, 5);
  return canvas;
}

// 0.3 world units across.
constexpr int kBallSize = 48;
const Vec kBallCenter{24, 24};

Canvas ball() {
  Canvas canvas(kBallSize, kBallSize);
  drawBall(canvas, kBallCenter, 23);
  return canvas;
}

// Ghostly: a faint body with a bright edge and ring, so bricks show through it.
Canvas throughBall() {
  Canvas canvas(kBallSize, kBallSize);
  const Vec c = kBallCenter;
  canvas.fill(circle(c, 23), radial(c, 23, withAlpha(hex(0x9FF3FF), 0.12f), withAlpha(hex(0x4FD3F2), 0.55f)));
  canvas.fill(outline(circle(c, 22.1f), 0.9f), withAlpha(hex(0xD2FBFF), 0.9f));
  canvas.fill(outline(circle(c, 15.5f), 1.9f), withAlpha(hex(0xB8F6FF), 0.95f));
  canvas.fill(circle(c, 6), withAlpha(kWhite, 0.6f), 6);
  canvas.fill(circle(c + Vec{-8, -9}, 3), withAlpha(kWhite, 0.85f), 2.5f);
  return canvas;
}

Canvas fireBall() {
  Canvas canvas(kBallSize, kBallSize);
  drawFireBall(canvas, kBallCenter, kBallSize / 2);
  return canvas;
}

// 1.6 x 0.3 world units.
Canvas paddle() {
  Canvas canvas(256, 48);
  drawGlossy(canvas, capsule({24, 24}, {232, 24}, 22), 2, 46, kAccent);
  canvas.fill(capsule({38, 13}, {218, 13}, 3), withAlpha(kWhite, 0.6f));
  // Grooves set off the end caps so the paddle's ends read at a glance.
  for (float x : {44.0f, 212.0f}) {
    canvas.fill(translate(capsule({x, 9}, {x, 39}, 1), {1, 0}), withAlpha(kWhite, 0.25f));
    canvas.fill(capsule({x, 9}, {x, 39}, 1), withAlpha(darken(kAccent, 0.5f), 0.6f));
  }
  return canvas;
}

// Power-up symbols, centred at (48, 24).
Sdf crossMark() { return unite({capsule({39, 15}, {57, 33}, 3.6f), capsule({57, 15}, {39, 33}, 3.6f)}); }

Sdf outwardArrows() {
  return unite({capsule({36, 24}, {60, 24}, 2.6f), grow(polygon({{27, 24}, {38, 15}, {38, 33}}), 1),
                grow(polygon({{69, 24}, {58, 15}, {58, 33}}), 1)});
}

Sdf inwardArrows() {
  return unite({capsule({25, 24}, {36, 24}, 2.6f), grow(polygon({{45, 24}, {35, 15}, {35, 33}}), 1),
                capsule({60, 24}, {71, 24}, 2.6f), grow(polygon({{51, 24}, {61, 15}, {61, 33}}), 1)});
}

Sdf ballThroughBar() {
  return unite({subtract(capsule({47, 12}, {47, 36}, 2.2f), capsule({30, 18}, {62, 18}, 3.4f)), circle({60, 24}, 6.5f),
                capsule({30, 18}, {50, 18}, 1.5f), capsule({25, 24}, {52, 24}, 1.5f),
                capsule({30, 30}, {50, 30}, 1.5f)});
}

Sdf flame() { return blend(circle({48, 29}, 9.5f), grow(polygon({{39.5f, 26}, {50, 6}, {56.5f, 26}}), 0.5f), 4); }

Sdf flameCore() { return blend(circle({48, 31.5f}, 4.5f), polygon({{44, 30}, {49, 19}, {52.5f, 30}}), 2); }

Sdf heart() {
  return blend(unite({circle({43, 20}, 6), circle({53, 20}, 6)}),
               grow(polygon({{37.5f, 22.5f}, {58.5f, 22.5f}, {48, 34}}), 0.8f), 2);
}

Sdf circularArrow() {
  const Vec c{48, 24};
  constexpr float kRadius = 10;
  const float from = -50 * kPi / 180;
  const float to = from + 290 * kPi / 180;
  const Vec end = c + direction(to) * kRadius;
  const Vec outward = direction(to);
  const Vec ahead{-outward.y, outward.x};
  return unite({arc(c, kRadius, from, to, 2.2f), circle(c, 3.4f),
                grow(polygon({end + outward * 6.5f, end + ahead * 7.5f, end - outward * 6.5f}), 0.6f)});
}

// Power-ups are 0.9 x 0.45 world units, so a phone shows one about 40 CSS px wide. Three things
// tell the kind at a glance, none of them alone: helpful ones are round pills in cool colours
// with a white rim, harmful ones pointed lozenges in warm colours with a dark rim, and each kind
// has its own white symbol, half the capsule's height.
constexpr int kItemWidth = 144;
constexpr int kItemHeight = 72;

// A symbol drawn round (48, 24), as on the 96 x 48 capsules of old, at the new capsule's size.
Sdf itemSymbol(const Sdf& symbol) { return place(translate(symbol, {-48, -24}), {72, 36}, 1.75f); }

enum class Effect { Helpful, Harmful };

Canvas powerUp(Color color, Effect effect, const Sdf& symbol) {
  Canvas canvas(kItemWidth, kItemHeight);
  const Sdf glyph = itemSymbol(symbol);
  if (effect == Effect::Helpful) {
    const Sdf pill = capsule({36, 36}, {108, 36}, 32);
    drawGlossy(canvas, pill, 4, 68, color, 3);
    canvas.fill(outline(grow(pill, -1.5f), 1.8f), withAlpha(kWhite, 0.9f));
  } else {
    const Sdf lozenge = grow(polygon({{8, 36}, {34, 6}, {110, 6}, {136, 36}, {110, 66}, {34, 66}}), 2);
    drawGlossy(canvas, lozenge, 4, 68, color, 3);
    canvas.fill(outline(grow(lozenge, -1.5f), 2.2f), withAlpha(hex(0x1A0505), 0.9f));
  }
  canvas.fill(translate(glyph, {0, 2}), withAlpha(kBlack, 0.35f));
  canvas.fill(glyph, kWhite);
  return canvas;
}

Canvas particle() {
  Canvas canvas(32, 32);
  const Vec c{16, 16};
  canvas.fill(circle(c, 15), [c](Vec p) {
    const float fade = 1 - std::min(length(p - c) / 15, 1.0f);
    return withAlpha(kWhite, std::pow(fade, 1.5f));
  });
  return canvas;
}

Canvas spark() {
  Canvas canvas(32, 32);
  const Vec c{16, 16};
  canvas.fill(circle(c, 11), radial(c, 11, withAlpha(kWhite, 0.55f), withAlpha(kWhite, 0)));
  std::vector<Vec> star;
  for (int i = 0; i < 8; ++i) {
    star.push_back(c + direction(static_cast<float>(i) * kPi / 4 - kPi / 2) * (i % 2 ? 3.2f : 15));
  }
  canvas.fill(polygon(star), kWhite);
  return canvas;
}

// The tutorial's "touch here" hint over each half of the screen.
Canvas tipCircle() {
  Canvas canvas(320, 320);
  const Vec c{160, 160};
  canvas.fill(circle(c, 126), withAlpha(kWhite, 0.07f));
  canvas.fill(outline(circle(c, 130), 14), withAlpha(kWhite, 0.14f), 12);
  canvas.fill(outline(circle(c, 130), 5), withAlpha(kWhite, 0.6f));
  canvas.fill(circle(c, 54), withAlpha(kWhite, 0.2f), 24);
  canvas.fill(circle(c, 34), withAlpha(kWhite, 0.75f));
  return canvas;
}

// Calm and dark behind bright bricks; smooth so it compresses.
Canvas background() {
  Canvas canvas(720, 1280);
  const Sdf screen = roundedRect(0, 0, 720, 1280, 0);
  canvas.fill(screen, linear({0, 0}, hex(0x15244E), {0, 1280}, hex(0x070B1E)));
  canvas.fill(screen, radial({360, 180}, 760, withAlpha(hex(0x2B4A9E), 0.22f), withAlpha(hex(0x2B4A9E), 0)));
  // One grid line per world unit, on whole pixels so each stays one pixel wide.
  const Sdf grid = translate(unite({stripes({1, 0}, 80, 0.5f), stripes({0, 1}, 80, 0.5f)}), {0.5f, 0.5f});
  canvas.fill(grid, withAlpha(kWhite, 0.035f));
  canvas.fill(screen, radial({360, 600}, 920, withAlpha(kBlack, 0), withAlpha(kBlack, 0.45f)));
  return canvas;
}

// The band of the score, the level, the lives and the pause button above the field's
// ceiling, 9 x 0.8 world units: dark enough for the labels, with a faint edge below.
Canvas hudStrip() {
  Canvas canvas(720, 64);
  canvas.fill(roundedRect(0, 0, 720, 64, 0),
              linear({0, 0}, withAlpha(hex(0x050816), 0.9f), {0, 64}, withAlpha(hex(0x0B1230), 0.75f)));
  canvas.fill(roundedRect(0, 62, 720, 64, 0), withAlpha(hex(0x8FA3D9), 0.35f));
  return canvas;
}

Canvas buttonPanel(Color base) {
  Canvas canvas(560, 140);
  drawGlossy(canvas, roundedRect(2, 2, 558, 138, 34), 2, 138, base, 3);
  return canvas;
}

// The emblem: a wall of bricks with the ball bursting through it, bricks flying.
Canvas logo() {
  Canvas canvas(640, 200);
  const auto& colors = brickColors();
  const Vec ballCenter{470, 100};
  constexpr float kBallRadius = 42;
  std::vector<Vec> breachOutline;
  constexpr int kBreachCorners = 18;
  for (int i = 0; i < kBreachCorners; ++i) {
    const float reach = i % 2 == 0 ? 66.0f : 54.0f + static_cast<float>(i % 3) * 3;
    breachOutline.push_back(ballCenter + direction(static_cast<float>(i) * 2 * kPi / kBreachCorners) * reach);
  }
  const Sdf breach = polygon(breachOutline);
  // Three staggered rows; the middle row starts and ends with half bricks so both sides are flush.
  constexpr float kLeft = 36, kRight = 604, kGap = 8, kBrick = 88, kRowHeight = 48;
  for (int row = 0; row < 3; ++row) {
    const float top = 20 + static_cast<float>(row) * (kRowHeight + kGap);
    float x = kLeft;
    for (int col = 0; x < kRight; ++col) {
      const bool half = row == 1 && (x == kLeft || x + kBrick / 2 >= kRight);
      const float width = half ? (kBrick - kGap) / 2 : kBrick;
      const Color color = colors[static_cast<std::size_t>(col + row * 4) % colors.size()].color;
      const Sdf brick = subtract(roundedRect(x, top, x + width, top + kRowHeight, 10), breach);
      drawGlossy(canvas, brick, top, top + kRowHeight, color, 3);
      x += width + kGap;
    }
  }
  struct Fragment {
    Vec center;
    float size;
    float angle;
  };
  const Fragment fragments[] = {{{556, 26}, 22, 0.5f},   {{590, 84}, 16, -0.7f}, {{570, 160}, 20, 1.1f},
                                {{614, 132}, 11, 0.3f},  {{612, 36}, 12, -0.4f}, {{524, 184}, 13, 0.9f},
                                {{398, 182}, 10, -1.0f}, {{410, 16}, 12, 0.6f}};
  for (std::size_t i = 0; i < std::size(fragments); ++i) {
    const Fragment& f = fragments[i];
    const float h = f.size * 0.62f;
    const Sdf chip = rotate(grow(polygon({f.center + Vec{-f.size / 2, -h / 2}, f.center + Vec{f.size / 2, -h / 3},
                                          f.center + Vec{f.size / 3, h / 2}, f.center + Vec{-f.size / 2, h / 3}}),
                                 1.5f),
                            f.center, f.angle);
    drawGlossy(canvas, chip, f.center.y - f.size / 2, f.center.y + f.size / 2,
               colors[(i * 5 + 1) % colors.size()].color, 1.5f);
  }
  // Motion streaks behind the ball, the middle one longest.
  const Vec heading = Vec{1.0f, -0.3f} * (1 / length({1.0f, -0.3f}));
  const Vec across{-heading.y, heading.x};
  for (int i = -1; i <= 1; ++i) {
    const float offset = static_cast<float>(i) * 22;
    const Vec start = ballCenter + across * offset - heading * 30;
    const Vec end = start - heading * (i == 0 ? 150.0f : 100.0f);
    canvas.fill(capsule(start, end, i == 0 ? 6.0f : 4.0f),
                linear(start, withAlpha(kWhite, 0.75f), end, withAlpha(kWhite, 0)));
  }
  canvas.fill(circle(ballCenter, kBallRadius + 12),
              radial(ballCenter, kBallRadius + 12, withAlpha(kWhite, 0.5f), withAlpha(kWhite, 0)));
  drawBall(canvas, ballCenter, kBallRadius);
  return canvas;
}

// Both icons sit on the same dark badge so they read on any button colour.
void drawBadge(Canvas& canvas) { drawGlossy(canvas, circle({48, 48}, 45), 3, 93, kNavy, 2.5f); }

Canvas trophyIcon() {
  Canvas canvas(96, 96);
  drawBadge(canvas);
  const Color gold = hex(0xF5C542);
  const Sdf cup =
      unite({grow(polygon({{30, 22}, {66, 22}, {63, 44}, {55, 54}, {41, 54}, {33, 44}}), 2),
             arc({30, 34}, 9, 0.5f * kPi, 1.5f * kPi, 2.6f), arc({66, 34}, 9, -0.5f * kPi, 0.5f * kPi, 2.6f),
             roundedRect(44, 52, 52, 66, 1), roundedRect(38, 62, 58, 68, 2), roundedRect(32, 66, 64, 76, 3)});
  drawGlossy(canvas, cup, 20, 76, gold, 1.8f);
  std::vector<Vec> star;
  for (int i = 0; i < 10; ++i) {
    star.push_back(Vec{48, 35} + direction(static_cast<float>(i) * kPi / 5 - kPi / 2) * (i % 2 ? 3.2f : 7.5f));
  }
  canvas.fill(polygon(star), darken(gold, 0.3f));
  return canvas;
}

Canvas signInIcon() {
  Canvas canvas(96, 96);
  drawBadge(canvas);
  const Sdf person = unite({circle({48, 36}, 12.5f), intersect(roundedRect(24, 54, 72, 92, 22), circle({48, 48}, 40))});
  canvas.fill(translate(person, {0, 1.5f}), withAlpha(kBlack, 0.35f));
  canvas.fill(person, linear({0, 22}, kWhite, {0, 88}, hex(0xD8DEEA)));
  return canvas;
}

// The HUD's full-screen button at twice its 68 x 58 on screen: the II button's dark
// panel with the four corners of a screen drawn outwards.
Canvas fullscreenIcon() {
  Canvas canvas(136, 116);
  canvas.fill(roundedRect(0, 0, 136, 116, 35), hex(0x1E2446, 200.0f / 255.0f));
  const Color ink = hex(0xE6EBFF);
  constexpr float kLeft = 42, kTop = 32, kRight = 94, kBottom = 84, kArm = 17, kHalfWidth = 3.6f;
  canvas.fill(unite({polyline({{kLeft, kTop + kArm}, {kLeft, kTop}, {kLeft + kArm, kTop}}, kHalfWidth),
                     polyline({{kRight - kArm, kTop}, {kRight, kTop}, {kRight, kTop + kArm}}, kHalfWidth),
                     polyline({{kRight, kBottom - kArm}, {kRight, kBottom}, {kRight - kArm, kBottom}}, kHalfWidth),
                     polyline({{kLeft + kArm, kBottom}, {kLeft, kBottom}, {kLeft, kBottom - kArm}}, kHalfWidth)}),
              ink);
  return canvas;
}

}  // namespace

const std::vector<BrickColor>& brickColors() {
  static const std::vector<BrickColor> colors = {
      {"orange", hex(0xE69F00), circle({0, 0}, 0.9f)},
      {"sky", hex(0x56B4E9), grow(polygon({{0, -1.1f}, {1.1f, 0}, {0, 1.1f}, {-1.1f, 0}}), 0.1f)},
      {"green", hex(0x009E73), grow(polygon({{0, -1}, {1.1f, 0.9f}, {-1.1f, 0.9f}}), 0.15f)},
      {"yellow", hex(0xF0E442), unite({capsule({-1, 0}, {1, 0}, 0.35f), capsule({0, -1}, {0, 1}, 0.35f)})},
      {"blue", hex(0x0072B2), outline(circle({0, 0}, 0.78f), 0.3f)},
      {"vermillion", hex(0xD55E00),
       unite({capsule({-1, -0.5f}, {1, -0.5f}, 0.3f), capsule({-1, 0.5f}, {1, 0.5f}, 0.3f)})},
  };
  return colors;
}

void drawBrickMark(Canvas& canvas, const Sdf& placedMark, Color base, float depth) {
  // Light bricks get a dark mark and dark bricks a light one; either way a lip on the lower
  // side makes it look pressed into the brick.
  const bool lightBrick = luma(base) > 0.5f;
  canvas.fill(translate(placedMark, {0, depth}), withAlpha(lightBrick ? kWhite : kBlack, 0.3f));
  canvas.fill(placedMark, lightBrick ? darken(base, 0.42f) : lighten(base, 0.55f));
}

void drawBall(Canvas& canvas, Vec center, float radius) {
  const float rim = std::max(1.5f, radius * 0.06f);
  canvas.fill(circle(center, radius), hex(0x8E9AAE));
  canvas.fill(circle(center, radius - rim),
              radial(center + Vec{-0.3f, -0.35f} * radius, radius * 1.5f, kWhite, hex(0xC3CDDB)));
  canvas.fill(circle(center + Vec{-0.36f, -0.4f} * radius, radius * 0.22f), withAlpha(kWhite, 0.95f), radius * 0.18f);
}

void drawFireBall(Canvas& canvas, Vec center, float radius) {
  const float s = radius / 24;
  const Vec c = center;
  canvas.fill(circle(c, 24 * s), radial(c, 24 * s, withAlpha(hex(0xFF7A1A), 0.8f), withAlpha(hex(0xFF3D00), 0.0f)));
  // Overlapping soft puffs make the body of the fire; a few licks reach beyond them.
  const Paint fire = [=](Vec p) {
    const float t = std::clamp((length(p - c) - 13 * s) / (10 * s), 0.0f, 1.0f);
    return mix(hex(0xFFE45C), withAlpha(hex(0xFF3A0A), 0.25f), t);
  };
  constexpr int kPuffs = 11;
  for (int i = 0; i < kPuffs; ++i) {
    const float angle = 0.2f + static_cast<float>(i) * 2 * kPi / kPuffs;
    const float reach = 12.5f + static_cast<float>(i % 3) * 1.5f;
    canvas.fill(circle(c + direction(angle) * reach * s, (6.5f - static_cast<float>(i % 2) * 1.5f) * s), fire,
                2.5f * s);
  }
  constexpr int kLicks = 7;
  for (int i = 0; i < kLicks; ++i) {
    const float angle = 0.55f + static_cast<float>(i) * 2 * kPi / kLicks;
    const float reach = (i % 2 == 0 ? 23.0f : 21.0f) * s;
    canvas.fill(polygon({c + direction(angle - 0.28f) * 14 * s, c + direction(angle) * reach,
                         c + direction(angle + 0.28f) * 14 * s}),
                fire, 2 * s);
  }
  canvas.fill(circle(c, 14 * s), hex(0xD0300A));
  canvas.fill(circle(c, 14 * s - std::max(1.2f, s)), radial(c + Vec{-3, -4} * s, 17 * s, hex(0xFFC58A), hex(0xF0401A)));
  canvas.fill(circle(c + Vec{-5, -6} * s, 3 * s), withAlpha(kWhite, 0.8f), 2.5f * s);
}

std::vector<Sprite> makeSprites() {
  std::vector<Sprite> sprites;
  const auto add = [&sprites](std::string name, Canvas canvas, int ppu = kSpritePpu) {
    sprites.push_back({{std::move(name), std::move(canvas)}, ppu});
  };
  for (const BrickColor& brick : brickColors()) {
    add(std::string("brick_") + brick.name, singleHitBrick(brick));
  }
  add("brick_double", doubleHitBrick(false));
  add("brick_double_cracked", doubleHitBrick(true));
  add("brick_solid", solidBrick());
  add("ball", ball());
  add("ball_through", throughBall());
  add("ball_fire", fireBall());
  add("paddle", paddle());
  add("item_ball", powerUp(hex(0xD62839), Effect::Harmful, crossMark()));
  add("item_paddle", powerUp(hex(0x1E9E57), Effect::Helpful, outwardArrows()));
  add("item_paddle_short", powerUp(hex(0xF08C00), Effect::Harmful, inwardArrows()));
  add("item_through_ball", powerUp(hex(0x1AA7C9), Effect::Helpful, ballThroughBar()));
  // The fire ball is good news, so its flame burns on the helpful family's blue.
  Canvas fireItem = powerUp(hex(0x3A4BE0), Effect::Helpful, flame());
  fireItem.fill(itemSymbol(flameCore()), hex(0xFFB000));
  add("item_fire_ball", std::move(fireItem));
  add("item_liveup", powerUp(hex(0xA646D8), Effect::Helpful, heart()));
  add("item_reset_ball", powerUp(hex(0x5A6F8E), Effect::Helpful, circularArrow()));
  add("particle", particle());
  add("spark", spark());
  add("tip_circle", tipCircle());
  add("background", background(), kBackgroundPpu);
  add("hud_strip", hudStrip(), kBackgroundPpu);
  add("button_panel", buttonPanel(kAccent));
  add("button_panel_dark", buttonPanel(hex(0x3A4A6B)));
  add("logo", logo());
  add("icon_trophy", trophyIcon());
  add("icon_signin", signInIcon());
  add("icon_fullscreen", fullscreenIcon());
  return sprites;
}

}  // namespace artgen
