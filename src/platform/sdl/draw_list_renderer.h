// Draws a DrawList through an SDL_Renderer: the one drawing path behind both the
// window and the offscreen screenshots. Sprite, font and text textures are kept
// between frames so a steady frame loads and rasterises nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/draw_list.h"
#include "platform/core/log.h"
#include "platform/core/presenter.h"
#include "platform/sdl/sdl_handles.h"

namespace engine::sdl {

class DrawListRenderer {
 public:
  // Distinct text textures kept at most; the least recently drawn go first, so a
  // score label that changes every frame cannot grow the cache.
  static constexpr std::size_t kTextCacheSize = 256;

  // Fails with a message naming the font file when it cannot be opened.
  // `renderer` must outlive the result.
  static std::unique_ptr<DrawListRenderer> create(SDL_Renderer* renderer, const RenderConfig& config,
                                                  std::string& error);
  ~DrawListRenderer();
  DrawListRenderer(const DrawListRenderer&) = delete;
  DrawListRenderer& operator=(const DrawListRenderer&) = delete;

  // Clears to the frame's colour, draws its items in order, then drops the textures
  // the frame says are no longer needed. Does not present.
  void draw(const DrawList& frame);

 private:
  struct TextTexture {
    TexturePtr texture;  // null when the text could not be rendered
    int width = 0;
    int height = 0;
    std::uint64_t lastUsedFrame = 0;
  };

  DrawListRenderer(SDL_Renderer* renderer, RenderConfig config);
  void drawSprite(const DrawSprite& sprite);
  void drawRect(const DrawRect& rect);
  void drawText(const DrawText& text);
  SDL_Texture* spriteTexture(const std::string& name);
  // The software renderer stretches and blends pixel by pixel every frame, so there a
  // sprite drawn untinted is drawn from a copy made once at its size on screen.
  SDL_Texture* presized(const std::string& name, SDL_Texture* source, int width, int height, bool* opaque = nullptr);
  std::string spritePath(const std::string& name) const;
  TTF_Font* font(int pixelSize);
  const TextTexture& textTexture(const DrawText& text, int pixelSize);
  void evictStaleText();

  SDL_Renderer* renderer_;
  RenderConfig config_;
  Log log_;
  // Text is rasterised at output resolution, so a high-density window stays sharp.
  float outputScale_ = 1.0f;
  std::uint64_t frameNumber_ = 0;
  std::unordered_map<std::string, TexturePtr> sprites_;  // null: missing, already reported
  bool software_ = false;
  struct PresizedTexture {
    TexturePtr texture;
    bool opaque = false;
    std::uint64_t lastUsedFrame = 0;
  };
  // Whether the frame's first item paints every pixel, so clearing first is wasted work.
  bool firstItemCoversScreen(const DrawList& frame);
  std::unordered_map<std::string, PresizedTexture> presized_;  // by name and size on screen
  // The decoded pictures behind the software renderer's copies, so each PNG is read once.
  std::unordered_map<std::string, SurfacePtr> decoded_;
  std::unordered_map<int, FontPtr> fonts_;
  std::unordered_map<std::string, TextTexture> texts_;
  // Reused every frame so drawing allocates nothing once warm.
  std::string textKey_;
  std::vector<SDL_Vertex> vertices_;
  std::vector<int> indices_;
};

}  // namespace engine::sdl
