// Anti-aliased vector drawing for the game's art. Shapes are signed distance functions in pixel
// space (negative inside, y down); they are painted into a premultiplied RGBA float canvas and
// saved as straight-alpha PNG.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace artgen {

struct Vec {
  float x = 0;
  float y = 0;
};

Vec operator+(Vec a, Vec b);
Vec operator-(Vec a, Vec b);
Vec operator*(Vec a, float s);
float dot(Vec a, Vec b);
float length(Vec a);

// Straight (not premultiplied) sRGB colour with alpha, each in [0, 1].
struct Color {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 1;
};

constexpr Color hex(std::uint32_t rgb, float alpha = 1.0f) {
  return {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
          static_cast<float>(rgb & 0xFF) / 255.0f, alpha};
}
Color mix(Color a, Color b, float t);
Color lighten(Color c, float t);
Color darken(Color c, float t);
Color withAlpha(Color c, float alpha);
float luma(Color c);
inline constexpr Color kWhite{1, 1, 1, 1};
inline constexpr Color kBlack{0, 0, 0, 1};

using Sdf = std::function<float(Vec)>;
using Paint = std::function<Color(Vec)>;

Sdf circle(Vec center, float radius);
Sdf roundedRect(float x0, float y0, float x1, float y1, float radius);
Sdf capsule(Vec a, Vec b, float radius);
// Any simple polygon, convex or not; round it with grow().
Sdf polygon(std::vector<Vec> points);
// Round-jointed strokes through the points.
Sdf polyline(const std::vector<Vec>& points, float halfWidth);
// A stroke along the circle from angle `from` clockwise (y down) to `to`, with round ends.
Sdf arc(Vec center, float radius, float from, float to, float halfWidth);
// The side of the line through `point` that `outward` points away from.
Sdf halfPlane(Vec point, Vec outward);
// Everything above the horizontal line at y.
Sdf above(float y);
// Infinite parallel bands across `normal`, one every `period` pixels.
Sdf stripes(Vec normal, float period, float halfWidth);

Sdf unite(std::vector<Sdf> parts);
// Union with a rounded fillet of about `radius` where the parts meet.
Sdf blend(Sdf a, Sdf b, float radius);
Sdf intersect(Sdf a, Sdf b);
Sdf subtract(Sdf from, Sdf cut);
Sdf grow(Sdf shape, float by);
Sdf outline(Sdf shape, float halfWidth);
Sdf translate(Sdf shape, Vec by);
Sdf rotate(Sdf shape, Vec pivot, float radians);
// A shape drawn around the origin at unit size, moved to `center` and scaled by `scale`.
Sdf place(Sdf unitShape, Vec center, float scale);

Paint solid(Color c);
Paint linear(Vec from, Color fromColor, Vec to, Color toColor);
Paint radial(Vec center, float radius, Color inner, Color outer);

class Canvas {
 public:
  Canvas(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }

  // Paints `paint` where `shape` is inside. `feather` is the width in pixels of the edge ramp:
  // 1 is a crisp anti-aliased edge, larger values give soft glows.
  void fill(const Sdf& shape, const Paint& paint, float feather = 1.0f);
  void fill(const Sdf& shape, Color color, float feather = 1.0f);
  void drawImage(const Canvas& image, int left, int top);
  // Box-filtered reduction by an integer factor, as a phone shows a 2x sprite at 1x.
  Canvas shrunk(int factor) const;
  // Throws std::runtime_error on failure.
  void savePng(const std::string& path) const;

 private:
  Color& at(int x, int y) { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }
  const Color& at(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }
  void blendOver(Color& dst, Color premultiplied) const;

  int width_;
  int height_;
  std::vector<Color> pixels_;  // premultiplied
};

// The house style for solid objects: a darker rim, a vertical body gradient, a soft sheen over
// the upper part and a lighter top edge. `top` and `bottom` bound the shape vertically.
void drawGlossy(Canvas& canvas, const Sdf& shape, float top, float bottom, Color base, float rim = 2.0f);

}  // namespace artgen
