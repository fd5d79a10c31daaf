/*
 * Builds shapes and paints as closures evaluated per point, and rasterises them into a float
 * canvas. The combinators wrap other distance functions, so a drawing is a nested call that
 * Canvas::fill runs for each pixel, turning distance into edge coverage. Paints return straight
 * colours, which fill premultiplies before blending; drawImage and shrunk work on premultiplied
 * pixels, and savePng divides the alpha out again. Since coverage is read from distance,
 * transforms have to keep distances in pixels for edges to stay sharp.
 */
#include "canvas.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace artgen {

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(Vec a, float s) { return {a.x * s, a.y * s}; }
float dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
float length(Vec a) { return std::sqrt(dot(a, a)); }

Color mix(Color a, Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// White and black have alpha 1, so mixing alone would also make a translucent colour more opaque;
// the original alpha is put back.
Color lighten(Color c, float t) { return withAlpha(mix(c, kWhite, t), c.a); }
Color darken(Color c, float t) { return withAlpha(mix(c, kBlack, t), c.a); }
Color withAlpha(Color c, float alpha) { return {c.r, c.g, c.b, alpha}; }
float luma(Color c) { return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b; }

Sdf circle(Vec center, float radius) {
  return [=](Vec p) { return length(p - center) - radius; };
}

Sdf roundedRect(float x0, float y0, float x1, float y1, float radius) {
  const Vec center{(x0 + x1) / 2, (y0 + y1) / 2};
  // The core box is shrunk by the radius, and the final subtraction grows it back with round
  // corners. For a 0 to 10 square with radius 2, half is 3: the edge point (10, 5) gives 2 + 0 - 2
  // = 0, and the centre gives 0 - 3 - 2 = -5.
  const Vec half{(x1 - x0) / 2 - radius, (y1 - y0) / 2 - radius};
  return [=](Vec p) {
    const float qx = std::abs(p.x - center.x) - half.x;
    const float qy = std::abs(p.y - center.y) - half.y;
    const float outside = length({std::max(qx, 0.0f), std::max(qy, 0.0f)});
    return outside + std::min(std::max(qx, qy), 0.0f) - radius;
  };
}

Sdf capsule(Vec a, Vec b, float radius) {
  return [=](Vec p) {
    const Vec ab = b - a;
    // Projects p onto the segment and clamps to its ends, which makes the caps round. The tiny
    // floor avoids 0/0 when both ends coincide, leaving a circle.
    const float t = std::clamp(dot(p - a, ab) / std::max(dot(ab, ab), 1e-6f), 0.0f, 1.0f);
    return length(p - (a + ab * t)) - radius;
  };
}

Sdf polygon(std::vector<Vec> points) {
  return [points = std::move(points)](Vec p) {
    float nearest = INFINITY;
    bool inside = false;
    // j trails i and starts at the last point, so the closing edge is included without repeating
    // the first point.
    for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
      const Vec a = points[j];
      const Vec b = points[i];
      const Vec edge = b - a;
      const float t = std::clamp(dot(p - a, edge) / std::max(dot(edge, edge), 1e-6f), 0.0f, 1.0f);
      nearest = std::min(nearest, length(p - (a + edge * t)));
      // Counts edges crossed to the right of p; an odd count means inside. The strict comparison
      // on both ends counts a shared vertex once and skips horizontal edges, so edge.y is never
      // zero in the division.
      if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * edge.x / edge.y) inside = !inside;
    }
    return inside ? -nearest : nearest;
  };
}

Sdf polyline(const std::vector<Vec>& points, float halfWidth) {
  std::vector<Sdf> strokes;
  // Fewer than two points produce no strokes, and unite then returns infinity everywhere, which
  // paints nothing.
  for (std::size_t i = 1; i < points.size(); ++i) {
    strokes.push_back(capsule(points[i - 1], points[i], halfWidth));
  }
  return unite(std::move(strokes));
}

Sdf arc(Vec center, float radius, float from, float to, float halfWidth) {
  constexpr float kTurn = 2 * std::numbers::pi_v<float>;
  const float span = to - from;
  const Vec start = center + Vec{std::cos(from), std::sin(from)} * radius;
  const Vec end = center + Vec{std::cos(to), std::sin(to)} * radius;
  return [=](Vec p) {
    const Vec d = p - center;
    // Angle travelled from the start, wrapped into one turn. fmod keeps the sign of its input, so
    // two turns are added first, enough for a `from` of up to 3 pi. With `from` at 1.5 pi and p at
    // angle 0, this gives 0.5 pi.
    const float along = std::fmod(std::atan2(d.y, d.x) - from + 2 * kTurn, kTurn);
    const float distance = along <= span ? std::abs(length(d) - radius) : std::min(length(p - start), length(p - end));
    return distance - halfWidth;
  };
}

Sdf halfPlane(Vec point, Vec outward) {
  // Without unit length the result would not be a pixel distance, and edges would blur or harden
  // with the length of `outward`.
  const Vec n = outward * (1.0f / length(outward));
  return [=](Vec p) { return dot(p - point, n); };
}

Sdf above(float y) { return halfPlane({0, y}, {0, 1}); }

Sdf stripes(Vec normal, float period, float halfWidth) {
  const Vec n = normal * (1.0f / length(normal));
  return [=](Vec p) {
    const float u = dot(p, n);
    // floor, unlike fmod, wraps negative positions correctly too. Bands are centred half a period
    // in: with period 10 and half width 2, u = -3 wraps to 7, and |7 - 5| - 2 = 0 is an edge.
    return std::abs(u - period * std::floor(u / period) - period / 2) - halfWidth;
  };
}

Sdf unite(std::vector<Sdf> parts) {
  return [parts = std::move(parts)](Vec p) {
    float d = INFINITY;
    for (const Sdf& part : parts) d = std::min(d, part(p));
    return d;
  };
}

Sdf blend(Sdf a, Sdf b, float radius) {
  return [=](Vec p) {
    const float da = a(p);
    const float db = b(p);
    // h shifts from b to a as a gets nearer. Where the distances differ by `radius` or more this
    // is the plain minimum; where they are equal, h is 0.5 and the surface swells by a quarter of
    // `radius`.
    const float h = std::clamp(0.5f + 0.5f * (db - da) / radius, 0.0f, 1.0f);
    return db + (da - db) * h - radius * h * (1 - h);
  };
}

Sdf intersect(Sdf a, Sdf b) {
  return [=](Vec p) { return std::max(a(p), b(p)); };
}

Sdf subtract(Sdf from, Sdf cut) {
  return [=](Vec p) { return std::max(from(p), -cut(p)); };
}

Sdf grow(Sdf shape, float by) {
  // Lowering the distance moves the edge outwards and rounds convex corners; a negative `by`
  // shrinks the shape.
  return [=](Vec p) { return shape(p) - by; };
}

Sdf outline(Sdf shape, float halfWidth) {
  return [=](Vec p) { return std::abs(shape(p)) - halfWidth; };
}

Sdf translate(Sdf shape, Vec by) {
  return [=](Vec p) { return shape(p - by); };
}

Sdf rotate(Sdf shape, Vec pivot, float radians) {
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  return [=](Vec p) {
    const Vec d = p - pivot;
    // The sample point is turned the opposite way, which turns the shape itself by `radians`,
    // clockwise on screen because y points down.
    return shape(pivot + Vec{c * d.x + s * d.y, -s * d.x + c * d.y});
  };
}

Sdf place(Sdf unitShape, Vec center, float scale) {
  // Multiplying by the scale turns unit-space distances back into pixels, so the edge ramp stays
  // equally wide at any size. The scale must be positive.
  return [=](Vec p) { return unitShape((p - center) * (1 / scale)) * scale; };
}

Paint solid(Color c) {
  return [=](Vec) { return c; };
}

Paint linear(Vec from, Color fromColor, Vec to, Color toColor) {
  const Vec axis = to - from;
  // Used as a divisor below, so the two ends must differ.
  const float lengthSquared = dot(axis, axis);
  return [=](Vec p) { return mix(fromColor, toColor, std::clamp(dot(p - from, axis) / lengthSquared, 0.0f, 1.0f)); };
}

Paint radial(Vec center, float radius, Color inner, Color outer) {
  return [=](Vec p) { return mix(inner, outer, std::clamp(length(p - center) / radius, 0.0f, 1.0f)); };
}

Canvas::Canvas(int width, int height)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height, Color{0, 0, 0, 0}) {}

void Canvas::blendOver(Color& dst, Color premultiplied) const {
  const float keep = 1 - premultiplied.a;
  dst = {premultiplied.r + dst.r * keep, premultiplied.g + dst.g * keep, premultiplied.b + dst.b * keep,
         premultiplied.a + dst.a * keep};
}

void Canvas::fill(const Sdf& shape, const Paint& paint, float feather) {
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      const Vec p{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
      // The ramp straddles the edge: at feather 1, a distance of -0.5 is fully covered, 0 is half
      // and 0.5 is empty. A feather of 15 therefore reaches 7.5 pixels outside the shape. It must
      // not be zero.
      float coverage = std::clamp(0.5f - shape(p) / feather, 0.0f, 1.0f);
      if (coverage <= 0) continue;
      // A plain ramp is the right anti-aliasing for a one-pixel edge; wider glows look better
      // easing in and out.
      if (feather > 1) coverage = coverage * coverage * (3 - 2 * coverage);
      const Color c = paint(p);
      const float alpha = c.a * coverage;
      if (alpha <= 0) continue;
      blendOver(at(x, y), {c.r * alpha, c.g * alpha, c.b * alpha, alpha});
    }
  }
}

void Canvas::fill(const Sdf& shape, Color color, float feather) { fill(shape, solid(color), feather); }

void Canvas::drawImage(const Canvas& image, int left, int top) {
  for (int y = 0; y < image.height_; ++y) {
    for (int x = 0; x < image.width_; ++x) {
      if (left + x < 0 || left + x >= width_ || top + y < 0 || top + y >= height_) continue;
      // The source pixels are already premultiplied, so they blend without another multiplication
      // by alpha.
      blendOver(at(left + x, top + y), image.at(x, y));
    }
  }
}

Canvas Canvas::shrunk(int factor) const {
  // Integer division drops leftover columns and rows: a width of 7 at factor 2 gives 3. Averaging
  // premultiplied values keeps transparent pixels from tinting the edges.
  Canvas result(width_ / factor, height_ / factor);
  const float weight = 1.0f / static_cast<float>(factor * factor);
  for (int y = 0; y < result.height_; ++y) {
    for (int x = 0; x < result.width_; ++x) {
      Color sum{0, 0, 0, 0};
      for (int dy = 0; dy < factor; ++dy) {
        for (int dx = 0; dx < factor; ++dx) {
          const Color& c = at(x * factor + dx, y * factor + dy);
          sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b, sum.a + c.a};
        }
      }
      result.at(x, y) = {sum.r * weight, sum.g * weight, sum.b * weight, sum.a * weight};
    }
  }
  return result;
}

void Canvas::savePng(const std::string& path) const {
  std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> surface(
      SDL_CreateRGBSurfaceWithFormat(0, width_, height_, 32, SDL_PIXELFORMAT_RGBA32), SDL_FreeSurface);
  if (!surface) throw std::runtime_error(path + ": " + SDL_GetError());
  const auto toByte = [](float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  for (int y = 0; y < height_; ++y) {
    // Rows are stepped by the surface's pitch, which may be larger than four bytes per pixel times
    // the width.
    Uint8* row = static_cast<Uint8*>(surface->pixels) + static_cast<std::ptrdiff_t>(y) * surface->pitch;
    for (int x = 0; x < width_; ++x) {
      const Color& c = at(x, y);
      const Uint8 alpha = toByte(c.a);
      Uint8* out = row + 4 * x;
      // Fully transparent pixels are stored as zero so they compress and never bleed colour.
      if (alpha == 0) {
        std::fill(out, out + 4, Uint8{0});
        continue;
      }
      // Undoes the premultiplication. Pixels whose alpha rounds to zero have been skipped, so the
      // divisor is above zero.
      out[0] = toByte(c.r / c.a);
      out[1] = toByte(c.g / c.a);
      out[2] = toByte(c.b / c.a);
      out[3] = alpha;
    }
  }
  if (IMG_SavePNG(surface.get(), path.c_str()) != 0) {
    throw std::runtime_error(path + ": " + IMG_GetError());
  }
}

void drawGlossy(Canvas& canvas, const Sdf& shape, float top, float bottom, Color base, float rim) {
  const float height = bottom - top;
  // Layers go from back to front: the dark full shape first, then a body shrunk by `rim`, which
  // leaves the dark border showing.
  canvas.fill(shape, darken(base, 0.38f));
  const Sdf body = grow(shape, -rim);
  canvas.fill(body, linear({0, top}, lighten(base, 0.18f), {0, bottom}, darken(base, 0.10f)));
  // The sheen stops short of the rim so the outline stays crisp at half size.
  const float sheenBottom = top + height * 0.46f;
  canvas.fill(intersect(grow(body, -rim), above(sheenBottom)),
              linear({0, top}, withAlpha(kWhite, 0.26f), {0, sheenBottom}, withAlpha(kWhite, 0.03f)));
  const float edgeBottom = top + height * 0.38f;
  // Shrinking by half the rim and outlining by the same half gives a band that starts at the
  // body's edge and runs one rim width inwards.
  canvas.fill(intersect(outline(grow(body, -rim / 2), rim / 2), above(edgeBottom)),
              linear({0, top}, withAlpha(kWhite, 0.55f), {0, edgeBottom}, withAlpha(kWhite, 0.0f)));
}

}  // namespace artgen
