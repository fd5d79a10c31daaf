// The software renderer's own paths: an opaque picture at its own size is copied, not
// blended, and a frame drawn as its changes to the last one has exactly the pixels of
// the same frame drawn from scratch, on outputs of every shape and scale.
#include "platform/sdl/draw_list_renderer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_images.h"

namespace engine::sdl {
namespace {

namespace fs = std::filesystem;

// A picture with detail in every pixel, so a copy drawn a pixel off, or a stretch
// sampled from another phase, shows. Unless opaque, its alpha varies across it too.
// `Channels::Colour`: an opaque picture saved without an alpha channel, as painting
// programs and the web's picture packer write one.
enum class Channels { ColourAndAlpha, Colour };
void writePatternPng(const std::string& path, int width, int height, Color base, bool opaque,
                     Channels channels = Channels::ColourAndAlpha) {
  SurfacePtr surface(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32));
  ASSERT_TRUE(surface) << SDL_GetError();
  for (int y = 0; y < height; ++y) {
    auto* row = static_cast<Uint8*>(surface->pixels) + y * surface->pitch;
    for (int x = 0; x < width; ++x) {
      Uint8* p = row + x * 4;
      p[0] = static_cast<Uint8>(base.r ^ ((x * 7 + y * 3) & 0x3f));
      p[1] = static_cast<Uint8>(base.g ^ ((x * 5 + y * 11) & 0x3f));
      p[2] = static_cast<Uint8>(base.b ^ ((x * 13 + y * 2) & 0x3f));
      p[3] = opaque ? 255 : static_cast<Uint8>(40 + (x * 215) / std::max(1, width - 1));
    }
  }
  if (channels == Channels::Colour) surface.reset(SDL_ConvertSurfaceFormat(surface.get(), SDL_PIXELFORMAT_RGB24, 0));
  ASSERT_TRUE(surface) << SDL_GetError();
  ASSERT_EQ(IMG_SavePNG(surface.get(), path.c_str()), 0) << IMG_GetError();
}

// A software renderer on a surface of its own, with the logical screen scaled onto it
// as a window of that size would show it.
struct Canvas {
  SurfacePtr surface;
  RendererPtr renderer;
  std::unique_ptr<DrawListRenderer> drawer;

  // `copiesIntoSurface`: opaque copies go straight into the surface, as in a window.
  Canvas(int width, int height, const RenderConfig& config, bool copiesIntoSurface = false) {
    surface.reset(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGB888));
    renderer.reset(SDL_CreateSoftwareRenderer(surface.get()));
    if (width != kScreenWidth || height != kScreenHeight)
      SDL_RenderSetLogicalSize(renderer.get(), kScreenWidth, kScreenHeight);
    std::string error;
    DrawListRenderer::TargetSurface target;
    if (copiesIntoSurface) target = [this] { return surface.get(); };
    drawer = DrawListRenderer::create(renderer.get(), config, error, target);
    EXPECT_TRUE(drawer) << error;
  }
  void draw(const DrawList& frame) {
    drawer->draw(frame);
    SDL_RenderFlush(renderer.get());
  }
  testing::AssertionResult samePixels(const Canvas& other) const {
    int differ = 0, firstX = -1, firstY = -1, lastX = -1, lastY = -1;
    for (int y = 0; y < surface->h; ++y)
      for (int x = 0; x < surface->w; ++x)
        if (std::memcmp(static_cast<const Uint8*>(surface->pixels) + y * surface->pitch + x * 4,
                        static_cast<const Uint8*>(other.surface->pixels) + y * other.surface->pitch + x * 4, 4) != 0) {
          if (differ++ == 0) firstX = x, firstY = y;
          lastX = x, lastY = y;
        }
    if (differ == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << differ << " pixels differ, from (" << firstX << "," << firstY << ") to ("
                                       << lastX << "," << lastY << ")";
  }
};

class DrawListRendererTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("bf_draw_" + std::to_string(getpid()) + "_" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_ / "sprites");
    writePatternPng(sprite("background"), kScreenWidth, kScreenHeight, {20, 30, 90, 255}, true);
    writePatternPng(sprite("brick"), 112, 72, {220, 120, 40, 255}, true);
    writePatternPng(sprite("glass"), 112, 72, {60, 200, 220, 255}, false);
    writePatternPng(sprite("ball"), 48, 48, {250, 250, 250, 255}, false);
    writePatternPng(sprite("paddle"), 256, 48, {240, 90, 150, 255}, false);
    writePatternPng(sprite("spark"), 32, 32, {255, 200, 80, 255}, false);
    config_ = {dir_.string(), BRICKFALL_TEST_FONT};
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string sprite(const std::string& name) const { return (dir_ / "sprites" / (name + ".png")).string(); }

  fs::path dir_;
  RenderConfig config_;
};

TEST_F(DrawListRendererTest, AnOpaquePictureAtItsOwnSizeIsCopiedAndNothingIsCleared) {
  struct Case {
    const char* what;
    int width, height;  // of the output
  };
  // 720x1280 is the background's own size: no stretch, and still the copy path.
  for (const Case& c :
       {Case{"at its own size", kScreenWidth, kScreenHeight}, Case{"enlarged", 1080, 1920}, Case{"shrunk", 540, 960}}) {
    SCOPED_TRACE(c.what);
    Canvas canvas(c.width, c.height, config_);
    ASSERT_TRUE(canvas.drawer);
    DrawList frame;
    frame.sprite({"background", {0, 0, kScreenWidth, kScreenHeight}, 0.0f, {}});
    frame.sprite({"brick", {100, 100, 56, 36}, 0.0f, {}});
    canvas.draw(frame);
    const DrawListRenderer::FrameReport& report = canvas.drawer->lastFrame();
    EXPECT_EQ(report.copies, 2) << "the background and the opaque brick";
    EXPECT_FALSE(report.cleared) << "the background covers the screen";
  }
}

// A picture without alpha is widened to four bytes a pixel by the renderer itself: drawn
// at its own size, scaled and turned, it shows exactly as the same picture with alpha.
TEST_F(DrawListRendererTest, AnOpaquePictureWithoutAlphaDrawsAsTheSamePictureWithIt) {
  writePatternPng(sprite("plain"), 112, 72, {220, 120, 40, 255}, true, Channels::Colour);
  std::ifstream png(sprite("plain"), std::ios::binary);
  char header[26] = {};
  png.read(header, sizeof header);
  ASSERT_EQ(header[25], 2) << "the picture was saved with an alpha channel: PNG colour type " << int{header[25]};
  const auto drawn = [](const char* picture) {
    DrawList frame;
    frame.clearColor = {12, 14, 28, 255};
    frame.sprite({picture, {100, 100, 112, 72}, 0.0f, {}});
    frame.sprite({picture, {300, 400, 84, 54}, 0.0f, {}});
    frame.sprite({picture, {200, 700, 160, 100}, 30.0f, {255, 200, 200, 160}});
    return frame;
  };
  for (const int width : {kScreenWidth, 1080, 540}) {
    SCOPED_TRACE(std::to_string(width) + " pixels across");
    Canvas plain(width, width * kScreenHeight / kScreenWidth, config_);
    Canvas withAlpha(width, width * kScreenHeight / kScreenWidth, config_);
    ASSERT_TRUE(plain.drawer && withAlpha.drawer);
    plain.draw(drawn("plain"));
    withAlpha.draw(drawn("brick"));
    EXPECT_TRUE(plain.samePixels(withAlpha));
  }
}

// One frame of a small game: a background (or none, so the clear shows), a wall of
// bricks losing one now and then and one changing its picture, a ball and a tinted,
// turning and a fading thing on the move, a score that changes, particles, a
// translucent plain rectangle, and at times a pause veil over all of it.
DrawList gameFrame(int n) {
  DrawList frame;
  frame.clearColor = {12, 14, 28, 255};
  const bool background = n < 50 || n >= 60;
  if (background) frame.sprite({"background", {0, 0, kScreenWidth, kScreenHeight}, 0.0f, {}});
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 11; ++column) {
      const int index = row * 11 + column;
      if (index < n / 3 && index % 4 == 1) continue;  // broken
      const char* picture = (index == 7 && n >= 20) ? "glass" : (row % 2 == 0 ? "brick" : "glass");
      frame.sprite({picture, {40.0f + column * 58.6f, 80.0f + row * 37.3f, 56.0f, 36.0f}, 0.0f, {}});
    }
  const float t = static_cast<float>(n);
  frame.sprite({"paddle", {200.0f + 9.3f * std::sin(t * 0.4f) * 10.0f, 1150.0f, 128.0f, 24.0f}, 0.0f, {}});
  // The ball passes over the bricks and off the right edge.
  frame.sprite({"ball", {30.0f + t * 17.7f, 700.0f - t * 13.1f, 24.0f, 24.0f}, 0.0f, {}});
  frame.sprite({"spark",
                {300.0f + t * 3.1f, 500.0f, 30.0f, 30.0f},
                0.0f,
                {255, 180, 180, static_cast<std::uint8_t>(255 - n * 3)}});
  frame.sprite({"brick", {500.0f, 600.0f + t * 2.2f, 80.0f, 50.0f}, t * 7.0f, {}});
  for (int i = 0; i < 6; ++i)
    frame.rect({{350.0f + i * 11.0f + t * 1.3f, 420.0f - i * 5.0f, 9.0f, 9.0f},
                {255, 220, 120, static_cast<std::uint8_t>(200 - n)},
                4.5f});
  frame.rect({{0, 0, static_cast<float>(kScreenWidth), 60.0f}, {0, 0, 0, 120}, 0.0f});
  frame.text({"SCORE " + std::to_string(150 * (n / 7)), {20, 30}, 32.0f, TextAlign::Left, {}});
  frame.text({"LIVES 3", {700, 30}, 32.0f, TextAlign::Right, {240, 200, 60, 255}});
  if (n >= 30 && n < 34) {
    frame.rect({{0, 0, static_cast<float>(kScreenWidth), static_cast<float>(kScreenHeight)}, {0, 0, 0, 150}, 0.0f});
    frame.text({"Paused", {360, 576}, 72.0f, TextAlign::Center, {}});
  }
  return frame;
}

TEST_F(DrawListRendererTest, AFrameDrawnAsItsChangesEqualsTheFrameDrawnFromScratch) {
  struct Output {
    const char* what;
    int width, height;
  };
  const Output outputs[] = {{"the logical size", kScreenWidth, kScreenHeight},
                            {"scaled up", 1080, 1920},
                            {"scaled down", 450, 800},
                            {"bars at the sides", 1000, 1300},
                            {"bars above and below", 600, 1400},
                            {"odd scale", 917, 1631}};
  for (const Output& output : outputs) {
    SCOPED_TRACE(output.what);
    Canvas kept(output.width, output.height, config_);
    Canvas scratch(output.width, output.height, config_);
    // As a window draws: the opaque pictures copied into the surface, with no textures.
    Canvas window(output.width, output.height, config_, true);
    ASSERT_TRUE(kept.drawer && scratch.drawer && window.drawer);
    int drawnInPart = 0;
    for (int n = 0; n < 70; ++n) {
      const DrawList frame = gameFrame(n);
      kept.draw(frame);
      window.draw(frame);
      scratch.drawer->redrawAll();
      scratch.draw(frame);
      ASSERT_TRUE(window.samePixels(scratch)) << "frame " << n << " copied into the surface";
      ASSERT_TRUE(scratch.drawer->lastFrame().whole);
      const DrawListRenderer::FrameReport& report = kept.drawer->lastFrame();
      if (!report.whole) {
        ++drawnInPart;
        EXPECT_LT(report.drawn, scratch.drawer->lastFrame().drawn) << "frame " << n;
      }
      ASSERT_TRUE(kept.samePixels(scratch)) << "frame " << n << (report.whole ? " (whole)" : " (changes)");
    }
    // Most frames move only a few things; the pause veil and the missing background
    // are drawn whole.
    EXPECT_GT(drawnInPart, 50);
  }
}

TEST_F(DrawListRendererTest, AFrameLikeTheLastChangesNothing) {
  Canvas canvas(1080, 1920, config_);
  ASSERT_TRUE(canvas.drawer);
  const DrawList frame = gameFrame(5);
  canvas.draw(frame);
  EXPECT_TRUE(canvas.drawer->lastFrame().whole);
  canvas.draw(frame);
  EXPECT_FALSE(canvas.drawer->lastFrame().whole);
  EXPECT_EQ(canvas.drawer->lastFrame().drawn, 0);
  ASSERT_NE(canvas.drawer->changedAreas(), nullptr);
  EXPECT_TRUE(canvas.drawer->changedAreas()->empty());
}

// Sized pictures are kept on disk between runs, keyed by their file: a later renderer
// reads the copy and never decodes the picture, until the file changes.
TEST_F(DrawListRendererTest, SizedPicturesComeFromTheCacheUntilTheirFileChanges) {
  RenderConfig cached = config_;
  cached.spriteCacheDir = (dir_ / "cache").string();
  DrawList frame;
  frame.sprite({"background", {0, 0, kScreenWidth, kScreenHeight}, 0.0f, {}});
  frame.sprite({"brick", {100, 100, 56, 36}, 0.0f, {}});
  frame.sprite({"glass", {200, 100, 84, 54}, 0.0f, {}});
  Canvas first(1080, 1920, cached);
  ASSERT_TRUE(first.drawer);
  first.draw(frame);
  const auto copies = std::distance(fs::directory_iterator(cached.spriteCacheDir), fs::directory_iterator{});
  EXPECT_EQ(copies, 3);

  // The pictures' files are no longer pictures, yet look unchanged: same size, same time.
  for (const char* name : {"background", "brick", "glass"}) {
    const fs::path path = sprite(name);
    const auto size = fs::file_size(path);
    const auto changed = fs::last_write_time(path);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(size, 'x');
    fs::last_write_time(path, changed);
  }
  Canvas again(1080, 1920, cached);
  ASSERT_TRUE(again.drawer);
  again.draw(frame);
  EXPECT_TRUE(again.samePixels(first)) << "drawn from the kept copies";

  // A file changed since: its copy is not used, and the broken picture is reported.
  fs::last_write_time(sprite("brick"), fs::last_write_time(sprite("brick")) + std::chrono::seconds(5));
  Canvas changed(1080, 1920, cached);
  ASSERT_TRUE(changed.drawer);
  testing::internal::CaptureStderr();
  changed.draw(frame);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find(sprite("brick")), std::string::npos) << log;
  EXPECT_EQ(log.find(sprite("glass")), std::string::npos) << log;
  EXPECT_FALSE(changed.samePixels(first));
}

}  // namespace
}  // namespace engine::sdl
