#include "platform/sdl/draw_list_renderer.h"

#include <SDL_image.h>

#include <algorithm>
#include <cmath>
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

// The size the font file is checked with when the renderer starts; it is also the
// common label size, so that font is kept.
constexpr int kProbeFontSize = 32;

SDL_Color toSdl(Color c) { return {c.r, c.g, c.b, c.a}; }

SDL_FRect toSdl(const Rect& r) { return {r.x, r.y, r.w, r.h}; }

}  // namespace

std::unique_ptr<DrawListRenderer> DrawListRenderer::create(SDL_Renderer* renderer, const RenderConfig& config,
                                                           std::string& error) {
  if (!acquireMediaLibraries(error)) return nullptr;
  // Owns the library use from here on, so every failure below releases it.
  std::unique_ptr<DrawListRenderer> result(new DrawListRenderer(renderer, config));
  if (!result->font(kProbeFontSize)) {
    error = "cannot open font '" + config.fontPath + "': " + TTF_GetError();
    return nullptr;
  }
  return result;
}

DrawListRenderer::DrawListRenderer(SDL_Renderer* renderer, RenderConfig config)
    : renderer_(renderer), config_(std::move(config)) {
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
  fonts_.clear();
  releaseMediaLibraries();
}

void DrawListRenderer::draw(const DrawList& frame) {
  ++frameNumber_;
  float scaleY = 1.0f;
  SDL_RenderGetScale(renderer_, &outputScale_, &scaleY);
  if (outputScale_ <= 0.0f) outputScale_ = 1.0f;

  if (!firstItemCoversScreen(frame)) {
    const SDL_Color clear = toSdl(frame.clearColor);
    SDL_SetRenderDrawColor(renderer_, clear.r, clear.g, clear.b, clear.a);
    SDL_RenderClear(renderer_);
  }
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);

  for (const DrawItem& item : frame.items) {
    std::visit(
        [this](const auto& it) {
          using T = std::decay_t<decltype(it)>;
          if constexpr (std::is_same_v<T, DrawSprite>)
            drawSprite(it);
          else if constexpr (std::is_same_v<T, DrawRect>)
            drawRect(it);
          else
            drawText(it);
        },
        item);
  }
  for (const std::string& name : frame.releasedSprites) {
    sprites_.erase(name);
    decoded_.erase(name);
    std::erase_if(presized_, [&](const auto& entry) { return entry.first.starts_with(name + "@"); });
  }
  // Sizes not drawn for a while (a window resized, a scene left) are let go.
  std::erase_if(presized_, [&](const auto& entry) { return entry.second.lastUsedFrame + 120 < frameNumber_; });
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

bool everyPixelOpaque(SDL_Surface* s) {
  for (int y = 0; y < s->h; ++y) {
    const auto* row = static_cast<const Uint8*>(s->pixels) + y * s->pitch;
    for (int x = 0; x < s->w; ++x)
      if (row[x * 4 + 3] != 255) return false;
  }
  return true;
}

}  // namespace

bool DrawListRenderer::firstItemCoversScreen(const DrawList& frame) {
  if (!software_ || frame.items.empty()) return false;
  const auto* sprite = std::get_if<DrawSprite>(&frame.items.front());
  if (!sprite || sprite->tint != Color{} || sprite->angleDegrees != 0.0f) return false;
  const Rect& d = sprite->dest;
  if (d.x > 0.0f || d.y > 0.0f || d.x + d.w < kScreenWidth || d.y + d.h < kScreenHeight) return false;
  SDL_Texture* texture = spriteTexture(sprite->sprite);
  bool opaque = false;
  if (texture)
    presized(sprite->sprite, texture, static_cast<int>(std::lround(d.w * outputScale_)),
             static_cast<int>(std::lround(d.h * outputScale_)), &opaque);
  return opaque;
}

SDL_Texture* DrawListRenderer::presized(const std::string& name, SDL_Texture* source, int width, int height,
                                        bool* opaque) {
  int sourceWidth = 0, sourceHeight = 0;
  SDL_QueryTexture(source, nullptr, nullptr, &sourceWidth, &sourceHeight);
  if (width <= 0 || height <= 0 || (width == sourceWidth && height == sourceHeight)) return source;
  const std::string key = name + "@" + std::to_string(width) + "x" + std::to_string(height);
  auto it = presized_.find(key);
  if (it == presized_.end()) {
    auto original = decoded_.find(name);
    SurfacePtr scaled = original != decoded_.end() ? resampled(original->second.get(), width, height) : nullptr;
    const bool isOpaque = scaled && everyPixelOpaque(scaled.get());
    // An opaque picture (the background) is copied, not blended, and kept in the
    // window's own pixel layout so the copy is a plain memory copy.
    if (isOpaque) scaled.reset(SDL_ConvertSurfaceFormat(scaled.get(), SDL_PIXELFORMAT_RGB888, 0));
    TexturePtr texture(scaled ? SDL_CreateTextureFromSurface(renderer_, scaled.get()) : nullptr);
    const bool made = texture != nullptr;
    if (made) SDL_SetTextureBlendMode(texture.get(), isOpaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    it = presized_.emplace(key, PresizedTexture{std::move(texture), isOpaque && made, 0}).first;
  }
  it->second.lastUsedFrame = frameNumber_;
  if (opaque) *opaque = it->second.opaque;
  return it->second.texture ? it->second.texture.get() : source;
}

SDL_Texture* DrawListRenderer::spriteTexture(const std::string& name) {
  if (auto it = sprites_.find(name); it != sprites_.end()) return it->second.get();
  const std::string path = spritePath(name);
  TexturePtr texture;
  if (software_) {
    SurfacePtr picture(IMG_Load(path.c_str()));
    if (picture) texture.reset(SDL_CreateTextureFromSurface(renderer_, picture.get()));
    if (picture) decoded_[name] = std::move(picture);
  } else {
    texture.reset(IMG_LoadTexture(renderer_, path.c_str()));
  }
  if (texture)
    SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND);
  else
    log_.warning("cannot load sprite '" + name + "' from " + path + ": " + IMG_GetError());
  return sprites_.emplace(name, std::move(texture)).first->second.get();
}

void DrawListRenderer::drawSprite(const DrawSprite& sprite) {
  SDL_Texture* texture = spriteTexture(sprite.sprite);
  if (!texture) return;
  SDL_FRect dest = toSdl(sprite.dest);
  const bool untinted = sprite.tint == Color{};
  if (software_ && untinted && sprite.angleDegrees == 0.0f) {
    const int width = static_cast<int>(std::lround(dest.w * outputScale_));
    const int height = static_cast<int>(std::lround(dest.h * outputScale_));
    SDL_Texture* sized = presized(sprite.sprite, texture, width, height);
    if (sized != texture) {
      // SDL truncates the scaled size; half a pixel over lands exactly on the copy's size,
      // which makes the software renderer copy rows instead of stretching them.
      texture = sized;
      dest.w = (static_cast<float>(width) + 0.5f) / outputScale_;
      dest.h = (static_cast<float>(height) + 0.5f) / outputScale_;
    }
  }
  SDL_SetTextureColorMod(texture, sprite.tint.r, sprite.tint.g, sprite.tint.b);
  SDL_SetTextureAlphaMod(texture, sprite.tint.a);
  if (sprite.angleDegrees == 0.0f) {
    SDL_RenderCopyF(renderer_, texture, nullptr, &dest);
  } else {
    SDL_RenderCopyExF(renderer_, texture, nullptr, &dest, sprite.angleDegrees, nullptr, SDL_FLIP_NONE);
  }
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

TTF_Font* DrawListRenderer::font(int pixelSize) {
  if (auto it = fonts_.find(pixelSize); it != fonts_.end()) return it->second.get();
  FontPtr opened(TTF_OpenFont(config_.fontPath.c_str(), pixelSize));
  if (!opened) return nullptr;
  return fonts_.emplace(pixelSize, std::move(opened)).first->second.get();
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
    log_.warning("cannot render text '" + text.text + "': " + TTF_GetError());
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

void DrawListRenderer::drawText(const DrawText& text) {
  if (text.text.empty()) return;
  const int pixelSize = std::max(1, static_cast<int>(std::lround(text.size * outputScale_)));
  const TextTexture& cached = textTexture(text, pixelSize);
  if (!cached.texture) return;
  const float width = static_cast<float>(cached.width) / outputScale_;
  const float height = static_cast<float>(cached.height) / outputScale_;
  float left = text.anchor.x;
  if (text.align == TextAlign::Center)
    left -= width * 0.5f;
  else if (text.align == TextAlign::Right)
    left -= width;
  const SDL_FRect dest{left, text.anchor.y - height * 0.5f, width, height};
  SDL_RenderCopyF(renderer_, cached.texture.get(), nullptr, &dest);
}

}  // namespace engine::sdl
