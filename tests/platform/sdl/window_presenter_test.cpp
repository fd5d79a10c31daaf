#include "platform/sdl/window_presenter.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sdl/wall_frame_clock.h"
#include "test_images.h"

namespace engine::sdl {
namespace {

namespace fs = std::filesystem;

// CTest runs these under xvfb-run, so there is always a display.
class WindowPresenterTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    window_ = WindowPresenter::create({fs::temp_directory_path().string(), BRICKFALL_TEST_FONT}, error);
    ASSERT_TRUE(window_) << error;
  }

  InputEvents poll(std::vector<SDL_Event> events) {
    for (SDL_Event& e : events) SDL_PushEvent(&e);
    InputEvents out;
    window_->pollInput({}, out);
    return out;
  }

  std::unique_ptr<WindowPresenter> window_;
};

TEST_F(WindowPresenterTest, TouchAnywhereInTheWindowLandsOnTheLogicalScreen) {
  SDL_Event down{};
  down.type = SDL_FINGERDOWN;
  down.tfinger.fingerId = 7;
  down.tfinger.x = 0.5f;
  down.tfinger.y = 0.5f;
  SDL_Event up = down;
  up.type = SDL_FINGERUP;
  const InputEvents out = poll({down, up});
  std::vector<InputEvent::Kind> kinds;
  for (const InputEvent& e : out)
    if (e.kind == InputEvent::Kind::PointerDown || e.kind == InputEvent::Kind::PointerUp) kinds.push_back(e.kind);
  ASSERT_EQ(kinds, (std::vector{InputEvent::Kind::PointerDown, InputEvent::Kind::PointerUp}));
  const auto press =
      std::find_if(out.begin(), out.end(), [](const InputEvent& e) { return e.kind == InputEvent::Kind::PointerDown; });
  // The window's size is rounded to whole pixels, so the centre may be a pixel off.
  EXPECT_NEAR(press->position.x, kScreenWidth * 0.5f, 2.0f);
  EXPECT_NEAR(press->position.y, kScreenHeight * 0.5f, 2.0f);
}

// Touch hardware reports a finger as a fraction of the whole window. SDL's renderer maps
// it onto the letterboxed screen, and the game must not map it a second time: in a
// window that is not 9:16, a doubly mapped touch lands off the button under the finger.
TEST_F(WindowPresenterTest, TouchLandsUnderTheFingerInWindowsOfEveryShape) {
  struct Shape {
    const char* name;
    int width, height;
  };
  const Shape shapes[] = {{"taller", 450, 1200}, {"wider", 1200, 500}, {"square", 800, 800}};
  const Vec2 targets[] = {{90, 160}, {630, 1180}, {360, 640}, {700, 20}};
  SDL_Window* window = window_->window();
  for (const Shape& shape : shapes) {
    SDL_SetWindowSize(window, shape.width, shape.height);
    // The window manager answers in its own time; wait for the new size, bounded.
    int width = 0, height = 0;
    for (int polls = 0; polls < 200; ++polls) {
      poll({});
      SDL_GetWindowSize(window, &width, &height);
      if (width == shape.width && height == shape.height) break;
      SDL_Delay(10);
    }
    ASSERT_EQ(width, shape.width) << shape.name;
    ASSERT_EQ(height, shape.height) << shape.name;
    const float scale = std::min(float(width) / kScreenWidth, float(height) / kScreenHeight);
    const float left = (float(width) - kScreenWidth * scale) / 2;
    const float top = (float(height) - kScreenHeight * scale) / 2;
    for (const Vec2 target : targets) {
      SDL_Event down{};
      down.type = SDL_FINGERDOWN;
      down.tfinger.fingerId = 7;
      down.tfinger.x = (target.x * scale + left) / float(width);
      down.tfinger.y = (target.y * scale + top) / float(height);
      SDL_Event up = down;
      up.type = SDL_FINGERUP;
      const InputEvents out = poll({down, up});
      const auto press = std::find_if(out.begin(), out.end(),
                                      [](const InputEvent& e) { return e.kind == InputEvent::Kind::PointerDown; });
      ASSERT_NE(press, out.end()) << shape.name;
      EXPECT_NEAR(press->position.x, target.x, 2.0f) << shape.name << " at " << target.x << "," << target.y;
      EXPECT_NEAR(press->position.y, target.y, 2.0f) << shape.name << " at " << target.x << "," << target.y;
    }
  }
}

TEST_F(WindowPresenterTest, FullScreenKeyIsStillAKeyPress) {
  SDL_Event f11{};
  f11.type = SDL_KEYDOWN;
  f11.key.keysym.sym = SDLK_F11;
  for (int toggle = 0; toggle < 2; ++toggle) {
    const InputEvents out = poll({f11});
    EXPECT_TRUE(std::any_of(out.begin(), out.end(),
                            [](const InputEvent& e) { return e.kind == InputEvent::Kind::KeyDown && e.key == "F11"; }));
    window_->present([](DrawList&) {});
  }
}

// Xvfb offers no GPU (no DRI, no NVIDIA GLX): the window draws in software without
// loading OpenGL to find that out, which took 0.1 s of the start.
TEST_F(WindowPresenterTest, ADisplayWithoutAGpuDrawsInSoftwareWithoutTryingOpenGl) {
  SDL_RendererInfo info{};
  ASSERT_EQ(SDL_GetRendererInfo(SDL_GetRenderer(window_->window()), &info), 0) << SDL_GetError();
  EXPECT_NE(info.flags & SDL_RENDERER_SOFTWARE, 0u) << info.name;
  EXPECT_EQ(dlopen("libGL.so.1", RTLD_LAZY | RTLD_NOLOAD), nullptr) << "OpenGL was loaded";
}

// Where OpenGL is there but is Mesa drawing on the CPU (named here; a display with DRI
// and no GPU offers it so), it costs many times the CPU and memory of SDL's software
// renderer for the same frames, so the window turns it down.
TEST(WindowRenderer, AnOpenGlThatDrawsOnTheCpuGivesWayToTheSoftwareRenderer) {
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
  std::string error;
  auto window = WindowPresenter::create({fs::temp_directory_path().string(), BRICKFALL_TEST_FONT}, error);
  SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
  ASSERT_TRUE(window) << error;
  SDL_RendererInfo info{};
  ASSERT_EQ(SDL_GetRendererInfo(SDL_GetRenderer(window->window()), &info), 0) << SDL_GetError();
  EXPECT_NE(info.flags & SDL_RENDERER_SOFTWARE, 0u) << info.name;
}

// The window opens its input method without a compose table (the game takes no typed
// text); what the game starts later, a browser for a link, must still find the
// player's own setting, and a table the player names is the one used.
TEST(WindowComposeTable, OpeningTheWindowLeavesTheSettingAsThePlayerHadIt) {
  for (const char* named : {static_cast<const char*>(nullptr), "/nonexistent/players-compose"}) {
    SCOPED_TRACE(named ? named : "none named");
    if (named)
      setenv("XCOMPOSEFILE", named, 1);
    else
      unsetenv("XCOMPOSEFILE");
    std::string error;
    auto window = WindowPresenter::create({fs::temp_directory_path().string(), BRICKFALL_TEST_FONT}, error);
    ASSERT_TRUE(window) << error;
    const char* now = std::getenv("XCOMPOSEFILE");
    if (named)
      EXPECT_STREQ(now, named);
    else
      EXPECT_EQ(now, nullptr) << now;
  }
  unsetenv("XCOMPOSEFILE");
}

// A window's screenshot is what the window shows: its own size, the screen letterboxed
// in it, whatever shape the window has.
TEST_F(WindowPresenterTest, ScreenshotIsTheWindowsOwnSize) {
  DrawList frame;
  frame.clearColor = {0, 0, 0, 255};
  frame.rect({{0, 0, 360, 1280}, {255, 0, 0, 255}, 0.0f});
  for (const auto& [width, height] : {std::pair{612, 1088}, std::pair{900, 700}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    SDL_SetWindowSize(window_->window(), width, height);
    window_->present([&](DrawList& out) { out = frame; });
    const std::string path =
        (fs::temp_directory_path() / ("bf_sdl_window_" + std::to_string(getpid()) + ".png")).string();
    std::string error;
    ASSERT_TRUE(window_->screenshot([&](DrawList& out) { out = frame; }, path, error)) << error;
    SurfacePtr image = test::loadRgba(path);
    fs::remove(path);
    ASSERT_TRUE(image);
    int outputWidth = 0, outputHeight = 0;
    SDL_GetRendererOutputSize(SDL_GetRenderer(window_->window()), &outputWidth, &outputHeight);
    EXPECT_EQ(image->w, outputWidth);
    EXPECT_EQ(image->h, outputHeight);
    // The screen's left half is red, its right half and the bars black.
    const float scale = std::min(outputWidth / 720.0f, outputHeight / 1280.0f);
    const int left = static_cast<int>((outputWidth - 720 * scale) / 2),
              top = static_cast<int>((outputHeight - 1280 * scale) / 2);
    EXPECT_TRUE(test::colorNear(
        test::pixelAt(*image, left + static_cast<int>(100 * scale), top + static_cast<int>(1200 * scale)),
        {255, 0, 0, 255}));
    EXPECT_TRUE(test::colorNear(
        test::pixelAt(*image, left + static_cast<int>(600 * scale), top + static_cast<int>(100 * scale)),
        {0, 0, 0, 255}));
    if (left > 2) {
      EXPECT_TRUE(test::colorNear(test::pixelAt(*image, left / 2, outputHeight / 2), {0, 0, 0, 255}));
    }
  }
}

// Under Xvfb, SDL's software renderer says it waits for vsync and never does: the game
// ran at 400 frames a second. The window keeps to the display's rate itself, measured
// as the game measures its frames. A busy machine only makes frames slower, so only
// too many frames a second is a fault.
TEST(WindowPacing, FramesKeepToTheDisplayRateWhenThePresentDoesNotWait) {
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  std::string error;
  auto window = WindowPresenter::create({fs::temp_directory_path().string(), BRICKFALL_TEST_FONT}, error);
  SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
  ASSERT_TRUE(window) << error;
  WallFrameClock clock;
  constexpr int kFrames = 45;
  double seconds = 0.0;
  for (int frame = 0; frame < kFrames; ++frame) {
    InputEvents events;
    window->pollInput({}, events);
    seconds += clock.nextFrame();
    window->present([frame](DrawList& out) {
      out.rect({{10.0f * static_cast<float>(frame), 100, 50, 50}, {255, 0, 0, 255}, 0.0f});
    });
  }
  // The first frame counts the time since the clock was made, so this is if anything
  // a little low; the display here refreshes 60 times a second.
  EXPECT_LT(kFrames / seconds, 75.0) << kFrames << " frames in " << seconds << " s";
}

}  // namespace
}  // namespace engine::sdl
