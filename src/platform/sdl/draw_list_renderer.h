// Draws a DrawList through an SDL_Renderer: the one drawing path behind both the
// window and the offscreen screenshots. Sprite, font and text textures are kept
// between frames so a steady frame loads and rasterises nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/draw_list.h"
#include "platform/core/log.h"
#include "platform/core/presenter.h"
#include "platform/sdl/sdl_handles.h"
#include "platform/sdl/sprite_cache.h"

namespace engine::sdl {

class DrawListRenderer {
 public:
  // Distinct text textures kept at most; the least recently drawn go first, so a
  // score label that changes every frame cannot grow the cache.
  static constexpr std::size_t kTextCacheSize = 256;

  // The surface a software renderer draws into, as it is at the time of asking.
  using TargetSurface = std::function<SDL_Surface*()>;

  // Fails with a message naming the font file when it cannot be opened.
  // `renderer` must outlive the result. Given the `target` of a software renderer,
  // opaque copies go straight from their pictures into it, with no texture of them.
  static std::unique_ptr<DrawListRenderer> create(SDL_Renderer* renderer, const RenderConfig& config,
                                                  std::string& error, TargetSurface target = {});
  ~DrawListRenderer();
  DrawListRenderer(const DrawListRenderer&) = delete;
  DrawListRenderer& operator=(const DrawListRenderer&) = delete;

  // Draws the frame, then drops the textures it says are no longer needed. Does not
  // present. A software renderer keeps its pixels from one frame to the next, so there
  // only the areas where an item came, went or changed are drawn again, with whatever
  // overlaps them: a frame where only the ball moves redraws the ball's two places,
  // not the background and the 88 bricks. The pixels are those of the whole frame
  // drawn from scratch. Other renderers clear and draw everything.
  void draw(const DrawList& frame);
  // The next frame is drawn whole.
  void redrawAll() { drawnBefore_ = false; }
  // What the last draw changed, in the renderer's output pixels; null when it drew
  // the whole frame.
  const std::vector<SDL_Rect>* changedAreas() const { return report_.whole ? nullptr : &changedAreas_; }

  // How the last frame was drawn, for the tests of its paths.
  struct FrameReport {
    bool whole = true;     // drawn from scratch rather than where it changed
    bool cleared = false;  // cleared first: not under an opaque picture covering the screen
    int drawn = 0;         // items drawn (an item drawn in two areas counts twice)
    int copies = 0;        // opaque pictures copied without blending
  };
  const FrameReport& lastFrame() const { return report_; }

 private:
  struct TextTexture {
    TexturePtr texture;  // null when the text could not be rendered
    int width = 0;
    int height = 0;
    std::uint64_t lastUsedFrame = 0;
  };
  // How one item of the frame is drawn, worked out once per frame.
  struct Plan {
    SDL_Texture* texture = nullptr;  // of a sprite or a text; null: nothing to draw
    SDL_FRect dest{};                // logical pixels
    Rect reach;                      // every logical pixel the item may touch, and a margin
    bool exact = false;              // its pixels do not depend on a clip: an unscaled copy, a fill, nothing
    bool copy = false;               // an opaque picture copied without blending
    SDL_Surface* picture = nullptr;  // such a copy's own pixels, copied into the target
  };
  // A picture made for one size on screen: a copy, or the picture itself when it has
  // that size already.
  struct Sized {
    SDL_Texture* texture = nullptr;
    bool opaque = false;
    SDL_Surface* picture = nullptr;  // in place of a texture: an opaque copy for the target
  };

  DrawListRenderer(SDL_Renderer* renderer, RenderConfig config, TargetSurface target);
  Plan plan(const DrawItem& item);
  Plan planSprite(const DrawSprite& sprite);
  Plan planText(const DrawText& text);
  void drawItem(const DrawItem& item, const Plan& plan);
  void drawRect(const DrawRect& rect);
  // An opaque copy straight into the target, placed and clipped as the renderer would.
  void copyIntoTarget(const Plan& plan);
  void drawWhole(const DrawList& frame, bool covered);
  // False when the changes are too many or too large to be worth drawing apart.
  bool drawChanges(const DrawList& frame, bool covered);
  bool collectChanges(const DrawList& frame);
  bool growAreasOverInexactItems();
  void rememberFrame(const DrawList& frame, bool covered);
  // Whether the frame's first item paints every pixel, so clearing first is wasted work.
  bool firstItemCoversScreen(const DrawList& frame) const;
  // Where the logical screen starts on the output, in output pixels.
  Vec2 letterbox() const;
  SDL_Rect outputArea(const Rect& logical) const;

  SDL_Surface* decoded(const std::string& name);
  SDL_Texture* spriteTexture(const std::string& name);
  // The software renderer stretches and blends pixel by pixel every frame, so there a
  // sprite drawn untinted is drawn from a copy made once at its size on screen; an
  // opaque one (the background) is copied without blending.
  Sized presized(const std::string& name, int width, int height);
  std::string spritePath(const std::string& name) const;
  // The font set to `pixelSize`; null when it cannot be.
  TTF_Font* font(int pixelSize);
  TTF_Font* openFont(int pixelSize);
  const TextTexture& textTexture(const DrawText& text, int pixelSize);
  void evictStaleText();

  SDL_Renderer* renderer_;
  RenderConfig config_;
  TargetSurface target_;
  Log consoleLog_;  // where the config names no log
  Log& log() { return config_.log ? *config_.log : consoleLog_; }
  // Text is rasterised at output resolution, so a high-density window stays sharp.
  float outputScale_ = 1.0f;
  int outputWidth_ = 0;
  int outputHeight_ = 0;
  std::uint64_t frameNumber_ = 0;
  std::unordered_map<std::string, TexturePtr> sprites_;  // null: missing, already reported
  bool software_ = false;
  struct PresizedTexture {
    TexturePtr texture;  // null with `itself`: the picture has this size
    bool itself = false;
    bool opaque = false;
    // An opaque copy for the target, over the cache file's pages or made this run: a
    // texture of it would be a second copy, at 1080x1920 8 MB of fresh memory for the
    // first frame to fault in.
    std::unique_ptr<CachedCopy> cached;
    SurfacePtr made;
    std::uint64_t lastUsedFrame = 0;
  };
  // Read from the sprite cache, or decoded, resampled and kept there.
  PresizedTexture makePresized(const std::string& name, int width, int height);
  std::unordered_map<std::string, PresizedTexture> presized_;  // by name and size on screen
  SpriteCache spriteCache_;
  // The decoded pictures behind the software renderer's copies, kept for the frame that
  // needs them (a picture is decoded again only for a new size); null: missing, reported.
  std::unordered_map<std::string, SurfacePtr> decoded_;
  // One font for every size: each font opened keeps its own copy of the file's tables.
  // Where the font is read from memory, fontBytes_ holds the file for as long as it is open.
  SdlBytes fontBytes_;
  FontPtr font_;
  int fontSize_ = 0;
  std::unordered_map<std::string, TextTexture> texts_;

  // This frame's plans, and what the last frame drew: its items, where they reached,
  // and what decides whether the two can be compared at all.
  std::vector<Plan> plans_;
  std::vector<DrawItem> drawnItems_;
  std::vector<Rect> drawnReach_;
  bool drawnBefore_ = false;
  bool drawnCovered_ = false;
  Color drawnClear_;
  float drawnScale_ = 0.0f;
  int drawnWidth_ = 0;
  int drawnHeight_ = 0;
  // The areas to draw again (logical pixels) and what they are on the output.
  std::vector<Rect> areas_;
  std::vector<SDL_Rect> changedAreas_;
  FrameReport report_;

  // Reused every frame so drawing allocates nothing once warm.
  std::string textKey_;
  std::string sizedKey_;
  std::vector<SDL_Vertex> vertices_;
  std::vector<int> indices_;
};

}  // namespace engine::sdl
