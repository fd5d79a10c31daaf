#include "platform/sdl/offscreen_presenter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sdl/draw_list_renderer.h"
#include "test_images.h"

namespace engine::sdl {
namespace {

namespace fs = std::filesystem;
using test::colorNear;
using test::pixelAt;

constexpr Color kClear{12, 14, 28, 255};
constexpr Color kRed{255, 0, 0, 255};
constexpr Color kGreen{0, 200, 0, 255};
constexpr Color kYellow{255, 220, 0, 255};
constexpr Color kBlue{0, 0, 255, 255};
constexpr Color kMagenta{255, 0, 255, 255};
constexpr Color kCyan{0, 255, 255, 255};
constexpr Color kWhite{255, 255, 255, 255};

// An assets folder of tiny solid pictures, one per test.
class OffscreenPresenterTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("bf_sdl_" + std::to_string(getpid()) + "_" + testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_ / "sprites");
    fs::create_directories(dir_ / "ads");
    test::writeSolidPng(sprite("yellow"), 4, 4, kYellow);
    test::writeSolidPng(sprite("white"), 4, 4, kWhite);
    test::writeSolidPng(sprite("bar"), 20, 4, kMagenta);
    test::writeSolidPng((dir_ / "ads" / "banner.png").string(), 8, 2, kBlue);
    config_ = {dir_.string(), BRICKFALL_TEST_FONT};
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string sprite(const std::string& name) const { return (dir_ / "sprites" / (name + ".png")).string(); }

  std::unique_ptr<OffscreenPresenter> makePresenter() {
    std::string error;
    auto presenter = OffscreenPresenter::create(config_, error);
    EXPECT_TRUE(presenter) << error;
    return presenter;
  }

  // Renders `frame` through a PNG file and reads it back, as --screenshot would.
  SurfacePtr shoot(OffscreenPresenter& presenter, const DrawList& frame) {
    const std::string path = (dir_ / "shot.png").string();
    std::string error;
    EXPECT_TRUE(presenter.screenshot([&](DrawList& out) { out = frame; }, path, error)) << error;
    SurfacePtr image = test::loadRgba(path);
    EXPECT_TRUE(image) << IMG_GetError();
    return image;
  }

  fs::path dir_;
  RenderConfig config_;
};

TEST_F(OffscreenPresenterTest, DrawsEveryKindOfItemWhereTheFrameSays) {
  DrawList frame;
  frame.clearColor = kClear;
  frame.rect({{20, 20, 200, 100}, kRed, 0.0f});
  frame.rect({{120, 20, 100, 100}, {255, 255, 255, 128}, 0.0f});  // half white over red's right half
  frame.rect({{300, 20, 300, 200}, kGreen, 60.0f});
  frame.sprite({"yellow", {20, 300, 100, 100}, 0.0f, kWhite});
  frame.sprite({"white", {150, 300, 100, 100}, 0.0f, kRed});
  frame.sprite({"ads/banner", {280, 300, 100, 100}, 0.0f, kWhite});
  frame.sprite({"bar", {450, 330, 200, 40}, 90.0f, kWhite});  // centred on (550, 350), stood upright

  auto presenter = makePresenter();
  ASSERT_TRUE(presenter);
  SurfacePtr image = shoot(*presenter, frame);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->w, kScreenWidth);
  ASSERT_EQ(image->h, kScreenHeight);

  struct Probe {
    const char* what;
    int x, y;
    Color expected;
  };
  const Probe probes[] = {
      {"untouched screen", 700, 1270, kClear},
      {"opaque rect", 60, 70, kRed},
      {"translucent rect blends over the one before", 170, 70, {255, 128, 128, 255}},
      {"rounded rect centre", 450, 120, kGreen},
      {"rounded rect straight left edge", 302, 120, kGreen},
      {"rounded rect straight top edge", 450, 22, kGreen},
      {"inside the corner arc", 334, 54, kGreen},
      {"rounded corner left blank", 302, 22, kClear},
      {"just outside the corner arc", 309, 29, kClear},
      {"sprite stretched over its rect", 70, 350, kYellow},
      {"sprite multiplied by its tint", 200, 350, kRed},
      {"sprite path with a folder", 330, 350, kBlue},
      {"rotated sprite reaches along the new axis", 550, 430, kMagenta},
      {"rotated sprite no longer along the old axis", 630, 350, kClear},
  };
  for (const Probe& p : probes) EXPECT_TRUE(colorNear(pixelAt(*image, p.x, p.y), p.expected)) << p.what;
}

// How much ink a text line leaves left and right of its anchor, and outside its
// vertical band.
struct Ink {
  int left = 0;
  int right = 0;
  int outsideBand = 0;
};

Ink inkAround(const SDL_Surface& image, Vec2 anchor, float size) {
  Ink ink;
  for (int y = 0; y < image.h; ++y)
    for (int x = 0; x < image.w; ++x) {
      if (colorNear(pixelAt(image, x, y), kClear, 60)) continue;
      if (std::abs(static_cast<float>(y) - anchor.y) > size)
        ++ink.outsideBand;
      else if (static_cast<float>(x) < anchor.x - 2)
        ++ink.left;
      else if (static_cast<float>(x) > anchor.x + 2)
        ++ink.right;
    }
  return ink;
}

TEST_F(OffscreenPresenterTest, TextSitsOnItsAnchorAsAligned) {
  struct Case {
    TextAlign align;
    bool inkLeft;
    bool inkRight;
  };
  const Case cases[] = {
      {TextAlign::Left, false, true},
      {TextAlign::Center, true, true},
      {TextAlign::Right, true, false},
  };
  auto presenter = makePresenter();
  ASSERT_TRUE(presenter);
  const Vec2 anchor{360, 900};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.align));
    DrawList frame;
    frame.clearColor = kClear;
    frame.text({"Score 1250", anchor, 48.0f, c.align, kWhite});
    SurfacePtr image = shoot(*presenter, frame);
    ASSERT_TRUE(image);
    const Ink ink = inkAround(*image, anchor, 48.0f);
    EXPECT_EQ(ink.left > 0, c.inkLeft) << ink.left;
    EXPECT_EQ(ink.right > 0, c.inkRight) << ink.right;
    EXPECT_EQ(ink.outsideBand, 0);
  }
}

TEST_F(OffscreenPresenterTest, TextDrawnAgainAfterManyOthersStillShows) {
  auto presenter = makePresenter();
  ASSERT_TRUE(presenter);
  const Vec2 anchor{360, 640};
  const auto label = [&](int n) {
    return DrawText{"label " + std::to_string(n), anchor, 20.0f, TextAlign::Center, kWhite};
  };
  // Enough distinct labels, a batch per frame, that the first is pushed out.
  const int batches = static_cast<int>(DrawListRenderer::kTextCacheSize / 50) + 2;
  for (int batch = 0; batch < batches; ++batch) {
    DrawList frame;
    for (int i = 0; i < 50; ++i) frame.text(label(batch * 50 + i));
    ASSERT_TRUE(shoot(*presenter, frame));
  }
  DrawList again;
  again.clearColor = kClear;
  again.text(label(0));
  SurfacePtr image = shoot(*presenter, again);
  ASSERT_TRUE(image);
  const Ink ink = inkAround(*image, anchor, 20.0f);
  EXPECT_GT(ink.left, 0);
  EXPECT_GT(ink.right, 0);
}

TEST_F(OffscreenPresenterTest, ReleasedSpritesAreLoadedAfresh) {
  struct Case {
    bool released;
    Color expected;
  };
  // The picture changes on disk between two frames; only a released texture sees it.
  for (const Case& c : {Case{false, kYellow}, Case{true, kCyan}}) {
    SCOPED_TRACE(c.released);
    test::writeSolidPng(sprite("creative"), 4, 4, kYellow);
    auto presenter = makePresenter();
    ASSERT_TRUE(presenter);
    DrawList frame;
    frame.sprite({"creative", {0, 0, 100, 100}, 0.0f, kWhite});
    if (c.released) frame.releasedSprites.push_back("creative");
    ASSERT_TRUE(shoot(*presenter, frame));
    test::writeSolidPng(sprite("creative"), 4, 4, kCyan);
    frame.releasedSprites.clear();
    SurfacePtr image = shoot(*presenter, frame);
    ASSERT_TRUE(image);
    EXPECT_TRUE(colorNear(pixelAt(*image, 50, 50), c.expected));
  }
}

TEST_F(OffscreenPresenterTest, MissingSpriteIsReportedOnceAndSkipped) {
  auto presenter = makePresenter();
  ASSERT_TRUE(presenter);
  DrawList frame;
  frame.clearColor = kClear;
  frame.sprite({"nowhere", {0, 0, 100, 100}, 0.0f, kWhite});
  frame.rect({{50, 50, 100, 100}, kGreen, 0.0f});
  testing::internal::CaptureStderr();
  SurfacePtr first = shoot(*presenter, frame);
  SurfacePtr second = shoot(*presenter, frame);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(first && second);

  const std::string path = sprite("nowhere");
  int linesNamingIt = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) linesNamingIt += line.find(path) != line.npos;
  EXPECT_EQ(linesNamingIt, 1) << log;
  EXPECT_TRUE(colorNear(pixelAt(*second, 20, 20), kClear));
  EXPECT_TRUE(colorNear(pixelAt(*second, 100, 100), kGreen));
}

TEST_F(OffscreenPresenterTest, FailuresNameTheFile) {
  std::string error;
  const std::string missingFont = (dir_ / "no_such_font.ttf").string();
  EXPECT_FALSE(OffscreenPresenter::create({dir_.string(), missingFont}, error));
  EXPECT_NE(error.find(missingFont), std::string::npos) << error;

  auto presenter = makePresenter();
  ASSERT_TRUE(presenter);
  const std::string unwritable = (dir_ / "no_such_dir" / "shot.png").string();
  error.clear();
  EXPECT_FALSE(presenter->screenshot([](DrawList&) {}, unwritable, error));
  EXPECT_NE(error.find(unwritable), std::string::npos) << error;
}

}  // namespace
}  // namespace engine::sdl
