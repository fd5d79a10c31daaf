#include "platform/sdl/draw_list_renderer.h"

#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <type_traits>
#include <variant>

namespace engine::sdl {

namespace {

// SDL_image and SDL_ttf are process-wide. IMG_Quit is not reference counted (unlike
// TTF_Quit and SDL_QuitSubSystem), so every renderer shares one count and the last
// one to go shuts both down.
int& mediaLibraryUsers() {
  static int users = 0;
  return users;
}

bool acquireMediaLibraries(std::string& error) {
  if (mediaLibraryUsers() == 0) {
    if ((IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) == 0) {
      error = std::string("cannot start SDL_image: ") + IMG_GetError();
      return false;
    }
    if (TTF_Init() != 0) {
      error = std::string("cannot start SDL_ttf: ") + TTF_GetError();
      IMG_Quit();
      return false;
    }
  }
  ++mediaLibraryUsers();
  return true;
}

void releaseMediaLibraries() {
  if (--mediaLibraryUsers() > 0) return;
  TTF_Quit();
  IMG_Quit();
}

#ifdef __EMSCRIPTEN__
// FreeType reads the font in small pieces at every glyph. The page's files are in
// memory already and every read of one goes through JavaScript, so it reads a copy.
constexpr bool kFontFromMemory = true;
#else
// A desktop reads the file through the system's cache; a copy would be 700 KB more.
constexpr bool kFontFromMemory = false;
#endif

// The size the font file is checked with when the renderer starts; it is also the
// common label size, so that font is kept.
constexpr int kProbeFontSize = 32;

SDL_Color toSdl(Color c) { return {c.r, c.g, c.b, c.a}; }

SDL_FRect toSdl(const Rect& r) { return {r.x, r.y, r.w, r.h}; }

// The copies in the sprite cache are this build's: any change to how they are made
// (this file) makes new ones.
constexpr const char* kSizedBy = "brickfall " __DATE__ " " __TIME__;

}  // namespace

std::unique_ptr<DrawListRenderer> DrawListRenderer::create(SDL_Renderer* renderer, const RenderConfig& config,
                                                           std::string& error, TargetSurface target) {
  if (!acquireMediaLibraries(error)) return nullptr;
  // Owns the library use from here on, so every failure below releases it.
  std::unique_ptr<DrawListRenderer> result(new DrawListRenderer(renderer, config, std::move(target)));
  if (!result->font(kProbeFontSize)) {
    error = "cannot open font '" + config.fontPath + "': " + TTF_GetError();
    return nullptr;
  }
  return result;
}

DrawListRenderer::DrawListRenderer(SDL_Renderer* renderer, RenderConfig config, TargetSurface target)
    : renderer_(renderer),
      config_(std::move(config)),
      target_(std::move(target)),
      spriteCache_(config_.spriteCacheDir, kSizedBy) {
  // Sprites are stretched to any size; smooth scaling keeps them from looking blocky.
  // The hint is read when a texture is created.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
  SDL_RendererInfo info{};
  software_ = SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
}

DrawListRenderer::~DrawListRenderer() {
  // Fonts and textures go before the libraries that made them.
  presized_.clear();
  decoded_.clear();
  sprites_.clear();
  texts_.clear();
  font_.reset();
  releaseMediaLibraries();
}

void DrawListRenderer::draw(const DrawList& frame) {
  ++frameNumber_;
  float scaleY = 1.0f;
  SDL_RenderGetScale(renderer_, &outputScale_, &scaleY);
  if (outputScale_ <= 0.0f) outputScale_ = 1.0f;
  SDL_GetRendererOutputSize(renderer_, &outputWidth_, &outputHeight_);

  plans_.clear();
  for (const DrawItem& item : frame.items) plans_.push_back(plan(item));
  const bool covered = firstItemCoversScreen(frame);
  report_ = {};
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  // Only a frame drawn over the same output, from the same bottom, can be drawn as
  // its changes to the last one.
  const bool comparable = software_ && drawnBefore_ && covered == drawnCovered_ && frame.clearColor == drawnClear_ &&
                          outputScale_ == drawnScale_ && outputWidth_ == drawnWidth_ && outputHeight_ == drawnHeight_;
  if (!comparable || !drawChanges(frame, covered)) drawWhole(frame, covered);
  rememberFrame(frame, covered);

  for (const std::string& name : frame.releasedSprites) {
    sprites_.erase(name);
    decoded_.erase(name);
    std::erase_if(presized_, [&](const auto& entry) { return entry.first.starts_with(name + "@"); });
  }
  // A released picture may look different when it is loaded again.
  if (!frame.releasedSprites.empty()) drawnBefore_ = false;
  // Sizes not drawn for a while (a window resized, a scene left) are let go, and so are
  // the decoded pictures: their copies are made.
  std::erase_if(presized_, [&](const auto& entry) { return entry.second.lastUsedFrame + 120 < frameNumber_; });
  std::erase_if(decoded_, [](const auto& entry) { return entry.second != nullptr; });
}

void DrawListRenderer::drawWhole(const DrawList& frame, bool covered) {
  report_.whole = true;
  if (!covered) {
    const SDL_Color clear = toSdl(frame.clearColor);
    SDL_SetRenderDrawColor(renderer_, clear.r, clear.g, clear.b, clear.a);
    SDL_RenderClear(renderer_);
    report_.cleared = true;
  }
  for (std::size_t i = 0; i < frame.items.size(); ++i) drawItem(frame.items[i], plans_[i]);
}

void DrawListRenderer::rememberFrame(const DrawList& frame, bool covered) {
  drawnItems_ = frame.items;
  drawnReach_.resize(plans_.size());
  for (std::size_t i = 0; i < plans_.size(); ++i) drawnReach_[i] = plans_[i].reach;
  drawnBefore_ = software_;
  drawnCovered_ = covered;
  drawnClear_ = frame.clearColor;
  drawnScale_ = outputScale_;
  drawnWidth_ = outputWidth_;
  drawnHeight_ = outputHeight_;
}

// --- Drawing only what changed ------------------------------------------------
//
// The areas to draw again are where an item of the last frame went (or changed) and
// where an item of this frame came (or changed). Each is drawn again from the bottom
// up inside a clip: the clear or the opaque background, then every item that reaches
// into it, in order. A picture copied pixel for pixel and a filled rectangle give the
// same pixels whether clipped or not; an item that is stretched, turned or text does
// not (a clip shifts where its pixels sample), so an area grows until each such item
// it touches lies wholly inside it, and that item is drawn whole.

namespace {

// Output pixels kept around every item, area and clip: SDL rounds positions, sizes and
// clips to whole pixels each in its own way, never by more than a pixel or two.
constexpr float kMarginPixels = 3.0f;
// Beyond these, one whole frame costs less than its changes: changed items (a burst
// of particles is dozens), areas once those that touch are one, rounds of growth,
// and the share of the screen.
constexpr std::size_t kMostChangedItems = 400;
constexpr std::size_t kMostAreas = 48;
constexpr int kMostGrowthRounds = 8;
constexpr float kMostScreenShare = 0.6f;

Rect grown(const Rect& r, float by) { return {r.x - by, r.y - by, r.w + 2.0f * by, r.h + 2.0f * by}; }

bool overlap(const Rect& a, const Rect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

bool inside(const Rect& inner, const Rect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
         inner.y + inner.h <= outer.y + outer.h;
}

Rect united(const Rect& a, const Rect& b) {
  const float x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const float x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
  return {x0, y0, x1 - x0, y1 - y0};
}

float areaOnScreen(const Rect& r) {
  const float x0 = std::max(r.x, 0.0f), y0 = std::max(r.y, 0.0f);
  const float x1 = std::min(r.x + r.w, static_cast<float>(kScreenWidth));
  const float y1 = std::min(r.y + r.h, static_cast<float>(kScreenHeight));
  return x1 > x0 && y1 > y0 ? (x1 - x0) * (y1 - y0) : 0.0f;
}

// An area's clip in whole logical pixels with a margin all round (it may reach past
// the screen, where the renderer's own viewport cuts exactly), what may be drawn
// inside it (`reach`), and what is surely inside it (`inner`).
struct AreaClip {
  SDL_Rect clip;
  Rect reach;
  Rect inner;
};

AreaClip clipAround(const Rect& area, float margin) {
  const Rect wanted = grown(area, margin);
  const int x0 = static_cast<int>(std::floor(wanted.x)), y0 = static_cast<int>(std::floor(wanted.y));
  const int x1 = static_cast<int>(std::ceil(wanted.x + wanted.w));
  const int y1 = static_cast<int>(std::ceil(wanted.y + wanted.h));
  const Rect clip{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1 - x0),
                  static_cast<float>(y1 - y0)};
  return {{x0, y0, x1 - x0, y1 - y0}, grown(clip, margin), grown(clip, -margin)};
}

}  // namespace

bool DrawListRenderer::drawChanges(const DrawList& frame, bool covered) {
  if (!collectChanges(frame) || !growAreasOverInexactItems()) return false;
  report_.whole = false;
  changedAreas_.clear();
  const float margin = kMarginPixels / outputScale_;
  const SDL_Color clear = toSdl(frame.clearColor);
  for (const Rect& area : areas_) {
    const AreaClip c = clipAround(area, margin);
    SDL_RenderSetClipRect(renderer_, &c.clip);
    if (!covered) {
      // What a clear would leave, within the clip.
      const SDL_FRect fill = toSdl(c.reach);
      SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
      SDL_SetRenderDrawColor(renderer_, clear.r, clear.g, clear.b, clear.a);
      SDL_RenderFillRectF(renderer_, &fill);
      SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
      report_.cleared = true;
    }
    for (std::size_t i = 0; i < frame.items.size(); ++i)
      if (overlap(plans_[i].reach, c.reach)) drawItem(frame.items[i], plans_[i]);
    changedAreas_.push_back(outputArea(c.reach));
  }
  SDL_RenderSetClipRect(renderer_, nullptr);
  return true;
}

bool DrawListRenderer::collectChanges(const DrawList& frame) {
  areas_.clear();
  const auto changed = [this](const Rect& reach) {
    if (reach.w > 0.0f && reach.h > 0.0f) areas_.push_back(reach);
  };
  // Items keep their order from frame to frame; one that is not the next of the last
  // frame is either new or the ones before its match are gone.
  const std::vector<DrawItem>& now = frame.items;
  std::size_t before = 0;
  for (std::size_t i = 0; i < now.size() && areas_.size() <= kMostChangedItems; ++i) {
    if (before < drawnItems_.size() && now[i] == drawnItems_[before]) {
      ++before;
      continue;
    }
    std::size_t match = before + 1;
    while (match < drawnItems_.size() && !(now[i] == drawnItems_[match])) ++match;
    if (match < drawnItems_.size()) {
      for (; before < match; ++before) changed(drawnReach_[before]);
      ++before;
    } else {
      changed(plans_[i].reach);
    }
  }
  for (; before < drawnItems_.size(); ++before) changed(drawnReach_[before]);
  return areas_.size() <= kMostChangedItems;
}

bool DrawListRenderer::growAreasOverInexactItems() {
  const float margin = kMarginPixels / outputScale_;
  for (int round = 0; round < kMostGrowthRounds; ++round) {
    // Areas that would overlap are drawn as one.
    for (std::size_t i = 0; i < areas_.size(); ++i)
      for (std::size_t j = i + 1; j < areas_.size();) {
        if (overlap(grown(areas_[i], 3.0f * margin), grown(areas_[j], 3.0f * margin))) {
          areas_[i] = united(areas_[i], areas_[j]);
          areas_.erase(areas_.begin() + static_cast<std::ptrdiff_t>(j));
          j = i + 1;
        } else {
          ++j;
        }
      }
    bool grew = false;
    for (Rect& area : areas_) {
      const AreaClip c = clipAround(area, margin);
      for (const Plan& p : plans_)
        if (!p.exact && overlap(p.reach, c.reach) && !inside(p.reach, c.inner)) {
          area = united(area, p.reach);
          grew = true;
        }
    }
    if (!grew) {
      if (areas_.size() > kMostAreas) return false;
      float share = 0.0f;
      for (const Rect& area : areas_) share += areaOnScreen(area);
      return share < kMostScreenShare * static_cast<float>(kScreenWidth * kScreenHeight);
    }
  }
  return false;
}

Vec2 DrawListRenderer::letterbox() const {
  // The logical screen sits centred in the output, with bars on its long side.
  return {(static_cast<float>(outputWidth_) - kScreenWidth * outputScale_) * 0.5f,
          (static_cast<float>(outputHeight_) - kScreenHeight * outputScale_) * 0.5f};
}

SDL_Rect DrawListRenderer::outputArea(const Rect& logical) const {
  const float left = letterbox().x, top = letterbox().y;
  const int x0 = std::max(0, static_cast<int>(std::floor(left + logical.x * outputScale_)) - 1);
  const int y0 = std::max(0, static_cast<int>(std::floor(top + logical.y * outputScale_)) - 1);
  const int x1 = std::min(outputWidth_, static_cast<int>(std::ceil(left + (logical.x + logical.w) * outputScale_)) + 1);
  const int y1 = std::min(outputHeight_, static_cast<int>(std::ceil(top + (logical.y + logical.h) * outputScale_)) + 1);
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// --- Plans ---------------------------------------------------------------------

DrawListRenderer::Plan DrawListRenderer::plan(const DrawItem& item) {
  if (const auto* sprite = std::get_if<DrawSprite>(&item)) return planSprite(*sprite);
  if (const auto* text = std::get_if<DrawText>(&item)) return planText(*text);
  const DrawRect& rect = std::get<DrawRect>(item);
  Plan p;
  p.dest = toSdl(rect.dest);
  // A plain rectangle is a fill; rounded corners are triangles, drawn whole.
  p.exact = std::min({rect.cornerRadius, rect.dest.w * 0.5f, rect.dest.h * 0.5f}) <= 0.0f;
  p.reach = grown(rect.dest, kMarginPixels / outputScale_);
  return p;
}

DrawListRenderer::Plan DrawListRenderer::planSprite(const DrawSprite& sprite) {
  Plan p;
  p.dest = toSdl(sprite.dest);
  if (software_ && sprite.tint == Color{} && sprite.angleDegrees == 0.0f) {
    const int width = static_cast<int>(std::lround(p.dest.w * outputScale_));
    const int height = static_cast<int>(std::lround(p.dest.h * outputScale_));
    const Sized sized = presized(sprite.sprite, width, height);
    if (sized.texture || sized.picture) {
      // SDL truncates the scaled size; half a pixel over lands exactly on the copy's size,
      // which makes the software renderer copy rows instead of stretching them.
      p.texture = sized.texture;
      p.picture = sized.picture;
      p.exact = true;
      p.copy = sized.opaque;
      p.dest.w = (static_cast<float>(width) + 0.5f) / outputScale_;
      p.dest.h = (static_cast<float>(height) + 0.5f) / outputScale_;
    }
  }
  if (!p.texture && !p.picture) p.texture = spriteTexture(sprite.sprite);
  if (!p.texture && !p.picture) {
    p.exact = true;  // nothing to draw
    return p;
  }
  Rect drawn{p.dest.x, p.dest.y, p.dest.w, p.dest.h};
  float margin = kMarginPixels / outputScale_;
  if (sprite.angleDegrees != 0.0f) {
    // Turned about its centre: the box around the turned rectangle, and a wider margin
    // for the rotated picture's own rounding.
    const float radians = sprite.angleDegrees * std::numbers::pi_v<float> / 180.0f;
    const float c = std::fabs(std::cos(radians)), s = std::fabs(std::sin(radians));
    const float w = drawn.w * c + drawn.h * s, h = drawn.w * s + drawn.h * c;
    const Vec2 centre = drawn.center();
    drawn = {centre.x - w * 0.5f, centre.y - h * 0.5f, w, h};
    // SDL 2.26's software renderer places a turned picture as if the letterbox bars
    // were scaled too, a few pixels off where it should be; it may be either.
    const Vec2 slip = letterbox() * ((outputScale_ - 1.0f) / outputScale_);
    drawn = united(drawn, {drawn.x + slip.x, drawn.y + slip.y, drawn.w, drawn.h});
    margin *= 2.0f;
  }
  p.reach = grown(drawn, margin);
  return p;
}

DrawListRenderer::Plan DrawListRenderer::planText(const DrawText& text) {
  Plan p;
  p.exact = true;  // until there is something to draw
  if (text.text.empty()) return p;
  const int pixelSize = std::max(1, static_cast<int>(std::lround(text.size * outputScale_)));
  const TextTexture& cached = textTexture(text, pixelSize);
  if (!cached.texture) return p;
  const float width = static_cast<float>(cached.width) / outputScale_;
  const float height = static_cast<float>(cached.height) / outputScale_;
  float left = text.anchor.x;
  if (text.align == TextAlign::Center)
    left -= width * 0.5f;
  else if (text.align == TextAlign::Right)
    left -= width;
  p.texture = cached.texture.get();
  p.exact = false;
  p.dest = {left, text.anchor.y - height * 0.5f, width, height};
  p.reach = grown({p.dest.x, p.dest.y, p.dest.w, p.dest.h}, kMarginPixels / outputScale_);
  return p;
}

void DrawListRenderer::drawItem(const DrawItem& item, const Plan& plan) {
  if (const auto* rect = std::get_if<DrawRect>(&item)) {
    drawRect(*rect);
    ++report_.drawn;
    return;
  }
  if (plan.picture) {
    copyIntoTarget(plan);
    ++report_.drawn;
    ++report_.copies;
    return;
  }
  if (!plan.texture) return;
  ++report_.drawn;
  const auto* sprite = std::get_if<DrawSprite>(&item);
  if (!sprite) {
    SDL_RenderCopyF(renderer_, plan.texture, nullptr, &plan.dest);
    return;
  }
  SDL_SetTextureColorMod(plan.texture, sprite->tint.r, sprite->tint.g, sprite->tint.b);
  SDL_SetTextureAlphaMod(plan.texture, sprite->tint.a);
  if (sprite->angleDegrees == 0.0f) {
    SDL_RenderCopyF(renderer_, plan.texture, nullptr, &plan.dest);
  } else {
    SDL_RenderCopyExF(renderer_, plan.texture, nullptr, &plan.dest, sprite->angleDegrees, nullptr, SDL_FLIP_NONE);
  }
  if (plan.copy) ++report_.copies;
}

void DrawListRenderer::copyIntoTarget(const Plan& plan) {
  SDL_Surface* target = target_();
  if (!target) return;
  // What the renderer has queued goes on first.
  SDL_RenderFlush(renderer_);
  // SDL 2.26's software renderer puts the logical screen at the whole pixel where the
  // letterbox leaves it, a position truncated after scaling; a clip is scaled in double
  // precision, rounded down and kept inside the screen.
  const auto scaled = [this](float logical) { return static_cast<int>(logical * outputScale_); };
  const int screenWidth = scaled(kScreenWidth), screenHeight = scaled(kScreenHeight);
  const int left = (outputWidth_ - screenWidth) / 2, top = (outputHeight_ - screenHeight) / 2;
  SDL_Rect clip{left, top, screenWidth, screenHeight};
  if (SDL_RenderIsClipEnabled(renderer_)) {
    SDL_Rect logical{};
    SDL_RenderGetClipRect(renderer_, &logical);
    const auto clipped = [this](int at) {
      return static_cast<int>(std::floor(static_cast<double>(at) * static_cast<double>(outputScale_)));
    };
    const SDL_Rect wanted{left + clipped(logical.x), top + clipped(logical.y), clipped(logical.w), clipped(logical.h)};
    const SDL_Rect screen = clip;
    if (!SDL_IntersectRect(&wanted, &screen, &clip)) return;
  }
  const SDL_Rect dest{left + scaled(plan.dest.x), top + scaled(plan.dest.y), plan.picture->w, plan.picture->h};
  // Left as the renderer's own clip is: it sets the surface's clip only when that changes.
  SDL_SetClipRect(target, &clip);
  SDL_SetSurfaceBlendMode(plan.picture, SDL_BLENDMODE_NONE);
  SDL_Rect to = dest;  // the blit writes back what it clipped
  SDL_BlitSurface(plan.picture, nullptr, target, &to);
}

std::string DrawListRenderer::spritePath(const std::string& name) const {
  return name.find('/') == std::string::npos ? config_.assetsDir + "/sprites/" + name + ".png"
                                             : config_.assetsDir + "/" + name + ".png";
}

namespace {

// Resampling to a size on screen. Shrinking (the 2x art) averages the covered area
// with premultiplied alpha: smooth, with no dark fringes at transparent edges.
SurfacePtr resampled(SDL_Surface* source, int width, int height) {
  SurfacePtr src(SDL_ConvertSurfaceFormat(source, SDL_PIXELFORMAT_RGBA32, 0));
  SurfacePtr out(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32));
  if (!src || !out) return nullptr;
  if (width >= src->w && height >= src->h) {
    // Enlarging: bilinear is the right filter, and SDL's is fast.
    SDL_SetSurfaceBlendMode(src.get(), SDL_BLENDMODE_NONE);
    return SDL_SoftStretchLinear(src.get(), nullptr, out.get(), nullptr) == 0 ? std::move(out) : nullptr;
  }
  const double sx = static_cast<double>(src->w) / width, sy = static_cast<double>(src->h) / height;
  for (int y = 0; y < height; ++y) {
    const double y0 = y * sy, y1 = (y + 1) * sy;
    auto* row = static_cast<Uint8*>(out->pixels) + y * out->pitch;
    for (int x = 0; x < width; ++x) {
      const double x0 = x * sx, x1 = (x + 1) * sx;
      double acc[4] = {0, 0, 0, 0}, area = 0;
      for (int v = static_cast<int>(y0); v < std::min(src->h, static_cast<int>(std::ceil(y1))); ++v) {
        const double wy = std::min<double>(v + 1, y1) - std::max<double>(v, y0);
        const auto* srow = static_cast<const Uint8*>(src->pixels) + v * src->pitch;
        for (int u = static_cast<int>(x0); u < std::min(src->w, static_cast<int>(std::ceil(x1))); ++u) {
          const double w = wy * (std::min<double>(u + 1, x1) - std::max<double>(u, x0));
          const Uint8* p = srow + u * 4;
          const double a = p[3] / 255.0;
          acc[0] += p[0] * a * w;
          acc[1] += p[1] * a * w;
          acc[2] += p[2] * a * w;
          acc[3] += a * w;
          area += w;
        }
      }
      Uint8* q = row + x * 4;
      const double alpha = area > 0 ? acc[3] / area : 0;
      for (int c = 0; c < 3; ++c) q[c] = static_cast<Uint8>(alpha > 0 ? std::clamp(acc[c] / acc[3], 0.0, 255.0) : 0);
      q[3] = static_cast<Uint8>(std::lround(alpha * 255.0));
    }
  }
  return out;
}

// A picture without alpha decodes as 3 bytes a pixel, a layout no renderer takes as it
// is: SDL converts it pixel by pixel through its general converter, slow where SDL is
// built lean (the web page). Widened here in one plain pass, it goes to a texture, or
// to the resampler, as it is.
SurfacePtr withAlpha(SurfacePtr picture) {
  if (!picture || picture->format->format != SDL_PIXELFORMAT_RGB24 || picture->w > SDL_MAX_SINT32 / 4) return picture;
  // Every byte is written below, so the pixels are not cleared first as SDL's own are (a
  // pass over a whole screen's picture). The surface owns them, as SDL_image's do.
  const int pitch = picture->w * 4;
  void* pixels = SDL_malloc(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(picture->h));
  SurfacePtr wide(
      pixels ? SDL_CreateRGBSurfaceWithFormatFrom(pixels, picture->w, picture->h, 32, pitch, SDL_PIXELFORMAT_RGBA32)
             : nullptr);
  if (!wide) {
    SDL_free(pixels);
    return picture;
  }
  wide->flags &= ~SDL_PREALLOC;
  for (int y = 0; y < picture->h; ++y) {
    const auto* from = static_cast<const Uint8*>(picture->pixels) + y * picture->pitch;
    auto* to = static_cast<Uint8*>(wide->pixels) + y * wide->pitch;
    for (int x = 0; x < picture->w; ++x, from += 3, to += 4) {
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
      to[3] = 255;
    }
  }
  return wide;
}

// The whole file in memory, `size` bytes long; null with SDL's error set when it cannot
// be read or is too large for SDL's readers (`what` names it then).
SdlBytes readWholeFile(const std::string& path, const char* what, int& size) {
  std::size_t bytes = 0;
  SdlBytes contents(SDL_LoadFile(path.c_str(), &bytes));
  if (!contents) return nullptr;
  if (bytes > static_cast<std::size_t>(SDL_MAX_SINT32)) {
    SDL_SetError("%s is too large for a %s", path.c_str(), what);
    return nullptr;
  }
  size = static_cast<int>(bytes);
  return contents;
}

// The file is read in one go and decoded from memory: SDL_image's decoder reads a file
// in small pieces and measures it again and again, each a trip through the file system
// (on the web page, through JavaScript). The name's extension is the type, as IMG_Load
// takes it.
SurfacePtr loadPicture(const std::string& path) {
  int size = 0;
  const SdlBytes bytes = readWholeFile(path, "picture", size);
  if (!bytes) return nullptr;
  const std::size_t dot = path.rfind('.');
  const std::string type = dot == std::string::npos ? "" : path.substr(dot + 1);
  return SurfacePtr(IMG_LoadTyped_RW(SDL_RWFromConstMem(bytes.get(), size), 1, type.empty() ? nullptr : type.c_str()));
}

bool everyPixelOpaque(SDL_Surface* s) {
  for (int y = 0; y < s->h; ++y) {
    const auto* row = static_cast<const Uint8*>(s->pixels) + y * s->pitch;
    for (int x = 0; x < s->w; ++x)
      if (row[x * 4 + 3] != 255) return false;
  }
  return true;
}

}  // namespace

bool DrawListRenderer::firstItemCoversScreen(const DrawList& frame) const {
  if (!software_ || frame.items.empty()) return false;
  const auto* sprite = std::get_if<DrawSprite>(&frame.items.front());
  // A copy is of an opaque picture, untinted and upright.
  if (!sprite || !plans_.front().copy) return false;
  const Rect& d = sprite->dest;
  return d.x <= 0.0f && d.y <= 0.0f && d.x + d.w >= kScreenWidth && d.y + d.h >= kScreenHeight;
}

DrawListRenderer::Sized DrawListRenderer::presized(const std::string& name, int width, int height) {
  if (width <= 0 || height <= 0) return {};
  sizedKey_.assign(name);
  sizedKey_ += '@';
  sizedKey_ += std::to_string(width);
  sizedKey_ += 'x';
  sizedKey_ += std::to_string(height);
  auto it = presized_.find(sizedKey_);
  if (it == presized_.end()) it = presized_.emplace(sizedKey_, makePresized(name, width, height)).first;
  it->second.lastUsedFrame = frameNumber_;
  if (it->second.itself) return {spriteTexture(name), false};
  if (it->second.cached) return {nullptr, true, it->second.cached->picture()};
  if (it->second.made) return {nullptr, true, it->second.made.get()};
  return {it->second.texture.get(), it->second.opaque};
}

DrawListRenderer::PresizedTexture DrawListRenderer::makePresized(const std::string& name, int width, int height) {
  PresizedTexture entry;
  const std::string path = spritePath(name);
  // Made in an earlier run: a texture straight from the cached file, nothing decoded.
  std::unique_ptr<CachedCopy> cached = spriteCache_.find(path, width, height);
  SDL_Surface* copy = cached ? cached->picture() : nullptr;
  SurfacePtr made;
  if (!copy) {
    SDL_Surface* original = decoded(name);
    if (!original) return entry;
    entry.itself = original->w == width && original->h == height;
    made = entry.itself ? SurfacePtr(SDL_ConvertSurfaceFormat(original, SDL_PIXELFORMAT_RGBA32, 0))
                        : resampled(original, width, height);
    if (made && everyPixelOpaque(made.get())) {
      // An opaque picture (the background) is copied, not blended, and kept in the
      // window's own pixel layout so the copy is a plain memory copy; at its own size too.
      made.reset(SDL_ConvertSurfaceFormat(made.get(), SDL_PIXELFORMAT_RGB888, 0));
      entry.itself = false;
    }
    // A translucent picture at its own size is drawn from its own texture.
    if (entry.itself || !made) return entry;
    spriteCache_.store(path, width, height, made.get());
    copy = made.get();
  }
  if (target_ && copy->format->format == SDL_PIXELFORMAT_RGB888) {
    entry.opaque = true;
    if (made)
      entry.made = std::move(made);
    else
      entry.cached = std::move(cached);
    return entry;
  }
  entry.texture.reset(SDL_CreateTextureFromSurface(renderer_, copy));
  if (!entry.texture) return entry;
  entry.opaque = copy->format->format == SDL_PIXELFORMAT_RGB888;
  SDL_SetTextureBlendMode(entry.texture.get(), entry.opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
  return entry;
}

SDL_Surface* DrawListRenderer::decoded(const std::string& name) {
  if (auto it = decoded_.find(name); it != decoded_.end()) return it->second.get();
  const std::string path = spritePath(name);
  SurfacePtr picture = withAlpha(loadPicture(path));
  if (!picture) log().warning("cannot load sprite '" + name + "' from " + path + ": " + IMG_GetError());
  return decoded_.emplace(name, std::move(picture)).first->second.get();
}

SDL_Texture* DrawListRenderer::spriteTexture(const std::string& name) {
  if (auto it = sprites_.find(name); it != sprites_.end()) return it->second.get();
  TexturePtr texture;
  if (SDL_Surface* picture = decoded(name)) {
    texture.reset(SDL_CreateTextureFromSurface(renderer_, picture));
    if (!texture) log().warning("cannot make a texture of sprite '" + name + "': " + SDL_GetError());
  }
  if (texture) SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND);
  return sprites_.emplace(name, std::move(texture)).first->second.get();
}

void DrawListRenderer::drawRect(const DrawRect& rect) {
  const Rect& d = rect.dest;
  const float radius = std::min({rect.cornerRadius, d.w * 0.5f, d.h * 0.5f});
  const SDL_Color color = toSdl(rect.color);
  if (radius <= 0.0f) {
    const SDL_FRect dest = toSdl(d);
    SDL_SetRenderDrawColor(renderer_, color.r, color.g, color.b, color.a);
    SDL_RenderFillRectF(renderer_, &dest);
    return;
  }

  // A convex outline of four quarter circles, filled as a fan from the centre. Small
  // radii (particles are tiny discs) need few segments to look round.
  const int segments = std::clamp(static_cast<int>(std::ceil(radius / 3.0f)), 3, 12);
  const Vec2 centres[4] = {{d.x + d.w - radius, d.y + d.h - radius},
                           {d.x + radius, d.y + d.h - radius},
                           {d.x + radius, d.y + radius},
                           {d.x + d.w - radius, d.y + radius}};
  vertices_.clear();
  indices_.clear();
  const Vec2 middle = d.center();
  vertices_.push_back({{middle.x, middle.y}, color, {0.0f, 0.0f}});
  constexpr float kQuarterTurn = std::numbers::pi_v<float> * 0.5f;
  for (int corner = 0; corner < 4; ++corner) {
    for (int step = 0; step <= segments; ++step) {
      const float angle =
          kQuarterTurn * (static_cast<float>(corner) + static_cast<float>(step) / static_cast<float>(segments));
      vertices_.push_back({{centres[corner].x + radius * std::cos(angle), centres[corner].y + radius * std::sin(angle)},
                           color,
                           {0.0f, 0.0f}});
    }
  }
  const int outline = static_cast<int>(vertices_.size()) - 1;
  for (int i = 0; i < outline; ++i) {
    indices_.push_back(0);
    indices_.push_back(1 + i);
    indices_.push_back(1 + (i + 1) % outline);
  }
  SDL_RenderGeometry(renderer_, nullptr, vertices_.data(), static_cast<int>(vertices_.size()), indices_.data(),
                     static_cast<int>(indices_.size()));
}

TTF_Font* DrawListRenderer::openFont(int pixelSize) {
  if (!kFontFromMemory) return TTF_OpenFont(config_.fontPath.c_str(), pixelSize);
  int size = 0;
  fontBytes_ = readWholeFile(config_.fontPath, "font", size);
  if (!fontBytes_) return nullptr;
  return TTF_OpenFontRW(SDL_RWFromConstMem(fontBytes_.get(), size), 1, pixelSize);
}

TTF_Font* DrawListRenderer::font(int pixelSize) {
  if (!font_) {
    font_.reset(openFont(pixelSize));
    fontSize_ = pixelSize;
  } else if (fontSize_ != pixelSize) {
    // SDL_ttf sets a new size just as it sets the first when it opens a font.
    if (TTF_SetFontSize(font_.get(), pixelSize) != 0) return nullptr;
    fontSize_ = pixelSize;
  }
  return font_.get();
}

const DrawListRenderer::TextTexture& DrawListRenderer::textTexture(const DrawText& text, int pixelSize) {
  const SDL_Color color = toSdl(text.color);
  textKey_.assign(text.text);
  textKey_.push_back('\0');
  textKey_.append(reinterpret_cast<const char*>(&pixelSize), sizeof pixelSize);
  textKey_.push_back('\0');
  for (std::uint8_t channel : {color.r, color.g, color.b, color.a}) textKey_.push_back(static_cast<char>(channel));
  if (auto it = texts_.find(textKey_); it != texts_.end()) {
    it->second.lastUsedFrame = frameNumber_;
    return it->second;
  }

  evictStaleText();
  TextTexture entry;
  entry.lastUsedFrame = frameNumber_;
  if (TTF_Font* f = font(pixelSize)) {
    SurfacePtr surface(TTF_RenderUTF8_Blended(f, text.text.c_str(), color));
    if (surface) {
      entry.texture.reset(SDL_CreateTextureFromSurface(renderer_, surface.get()));
      entry.width = surface->w;
      entry.height = surface->h;
    }
  }
  if (entry.texture)
    SDL_SetTextureBlendMode(entry.texture.get(), SDL_BLENDMODE_BLEND);
  else
    log().warning("cannot render text '" + text.text + "': " + TTF_GetError());
  return texts_.emplace(textKey_, std::move(entry)).first->second;
}

void DrawListRenderer::evictStaleText() {
  if (texts_.size() < kTextCacheSize) return;
  auto oldest = texts_.end();
  for (auto it = texts_.begin(); it != texts_.end(); ++it)
    if (oldest == texts_.end() || it->second.lastUsedFrame < oldest->second.lastUsedFrame) oldest = it;
  // Everything drawn this frame stays; a frame with that much text may grow the cache.
  if (oldest->second.lastUsedFrame < frameNumber_) texts_.erase(oldest);
}

}  // namespace engine::sdl
