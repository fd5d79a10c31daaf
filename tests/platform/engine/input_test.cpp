// Input: the per-frame snapshot, buttons, and overlays that take the pointer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_engine.h"

namespace enginetest {
namespace {

using enginetest::PrintTo;

using ::testing::Each;
using ::testing::ElementsAre;
using Kind = engine::InputEvent::Kind;

// The fixture's PlayButton covers x 100..300, y 200..300 and calls Receiver's ping.
constexpr engine::Vec2 kOnButton{200, 250};
constexpr engine::Vec2 kOffButton{500, 700};

engine::InputEvent pointer(Kind kind, engine::Vec2 at = {}) { return {kind, at, {}}; }

struct ClickCase {
  const char* name;
  engine::Vec2 press;
  engine::Vec2 release;
  int calls;
};

class ButtonTest : public EngineTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ButtonTest, CallsItsMethodOnAReleaseInsideAfterAPressInside) {
  engine_.startScene("Buttons");
  frames(1, 0.02, {pointer(Kind::PointerDown, GetParam().press)});
  EXPECT_EQ(probe("Receiver").pings, 0) << "buttons act on release";
  frames(1, 0.02, {pointer(Kind::PointerMove, GetParam().release), pointer(Kind::PointerUp)});
  frames(3);
  EXPECT_EQ(probe("Receiver").pings, GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(Cases, ButtonTest,
                         ::testing::Values(ClickCase{"inside", kOnButton, {290, 210}, 1},
                                           ClickCase{"released_outside", kOnButton, kOffButton, 0},
                                           ClickCase{"pressed_outside", kOffButton, kOnButton, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct DownCase {
  const char* name;
  engine::InputEvent event;
};

class AnyDownTest : public EngineTest, public ::testing::WithParamInterface<DownCase> {};

TEST_P(AnyDownTest, HoldsInEveryRoutineOfItsFrameOnly) {
  engine_.startScene("Buttons");
  std::vector<bool> seen;
  auto sample = [&](Probe& p) { seen.push_back(p.engine().input().anyDown); };
  probe("Receiver").stepCue = sample;
  probe("Receiver").frameCue = sample;
  frames(1, 0.04, {GetParam().event});
  EXPECT_THAT(seen, ElementsAre(true, true, true)) << "two steps and the frame routine";
  seen.clear();
  frames(1, 0.04);
  EXPECT_THAT(seen, Each(false));
}

INSTANTIATE_TEST_SUITE_P(Cases, AnyDownTest,
                         ::testing::Values(DownCase{"pointer", pointer(Kind::PointerDown, kOffButton)},
                                           DownCase{"key", {Kind::KeyDown, {}, "space"}}),
                         [](const auto& info) { return std::string(info.param.name); });

class TestOverlay : public engine::Overlay {
 public:
  bool shown = true;
  std::vector<engine::Vec2> presses;
  bool visible() const override { return shown; }
  void draw(engine::DrawList&) const override {}
  void pointerPressed(engine::Vec2 screen) override { presses.push_back(screen); }
};

class OverlayTest : public EngineTest {};

TEST_F(OverlayTest, VisibleOverlayTakesThePointerFromTheGame) {
  engine_.startScene("Buttons");
  TestOverlay overlay;
  engine_.addOverlay(&overlay);

  frames(1, 0.02, {pointer(Kind::PointerDown, kOnButton)});
  EXPECT_THAT(overlay.presses, ElementsAre(kOnButton));
  EXPECT_FALSE(engine_.input().anyDown);
  EXPECT_FALSE(engine_.input().pointerHeld);
  frames(1, 0.02, {pointer(Kind::PointerUp)});
  EXPECT_EQ(probe("Receiver").pings, 0) << "the button under the overlay never saw the press";

  overlay.shown = false;
  frames(1, 0.02, {pointer(Kind::PointerDown, kOnButton)});
  EXPECT_EQ(overlay.presses.size(), 1u);
  EXPECT_TRUE(engine_.input().anyDown);
  EXPECT_TRUE(engine_.input().pointerHeld);
}

}  // namespace
}  // namespace enginetest
