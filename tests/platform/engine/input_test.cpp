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
  frames(1, 0.02, {pointer(Kind::PointerDown, kOffButton)});
  EXPECT_EQ(overlay.presses.size(), 1u);
  EXPECT_TRUE(engine_.input().anyDown);
  EXPECT_TRUE(engine_.input().pointerHeld);
}

// A finger on a button is the button's: the game sees no tap and no hold (a tap on a
// HUD button neither launches the ball nor steers). A key's steering hold presses none.
TEST_F(OverlayTest, APressOnAButtonIsTheButtonsAndASteeringHoldPressesNone) {
  engine_.startScene("Buttons");
  frames(1, 0.02, {pointer(Kind::PointerDown, kOnButton)});
  EXPECT_FALSE(engine_.input().anyDown);
  EXPECT_FALSE(engine_.input().pointerHeld);
  frames(1, 0.02, {pointer(Kind::PointerUp)});
  EXPECT_EQ(probe("Receiver").pings, 1);

  engine::InputEvent steer = pointer(Kind::PointerDown, kOnButton);
  steer.steer = true;
  frames(1, 0.02, {steer});
  EXPECT_TRUE(engine_.input().anyDown);
  EXPECT_TRUE(engine_.input().pointerHeld);
  frames(1, 0.02, {pointer(Kind::PointerUp)});
  EXPECT_EQ(probe("Receiver").pings, 1);
}

class KeysTest : public EngineTest {
 protected:
  void key(const std::string& name) { frames(1, 0.02, {{Kind::KeyDown, {}, name}}); }
  int pings(const std::string& receiver) { return probe(receiver).pings; }
};

// The arrows move a focus to the nearest focusable button that way on screen and
// stay where nothing lies that way; Tab moves it on in reading order (top to bottom,
// then left to right), wrapping round. Return, Space and a controller's A press the
// focused one, or the first when none is focused yet. Top (A) stands over Left (B),
// with Right (C) beside Left.
TEST_F(KeysTest, ArrowsFollowTheLayoutTabTheReadingOrderAndReturnPresses) {
  engine_.startScene("Menus");
  key("Return");
  EXPECT_EQ(pings("A"), 1) << "nothing focused yet: the first button";
  const struct {
    const char* key;
    const char* pressed;
  } steps[] = {{"Down", "A"}, {"Down", "B"},   {"Right", "C"}, {"Down", "C"}, {"Up", "A"},
               {"Left", "A"}, {"Tab", "B"},    {"Tab", "C"},   {"Tab", "A"},  {"dpright", "C"},
               {"dpup", "A"}, {"dpdown", "B"}, {"dpleft", "B"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.key);
    const int before = pings(step.pressed);
    key(step.key);
    key("Space");
    EXPECT_EQ(pings(step.pressed), before + 1);
  }
  key("a");
  EXPECT_EQ(pings("B"), 5) << "a controller's A presses too";
  EXPECT_EQ(pings("D"), 0) << "the focus never stops on a button that is not focusable";
  EXPECT_FALSE(engine_.input().anyDown) << "keys that work a menu launch nothing";
}

TEST_F(KeysTest, ABacksKeyPressesTheButtonThatNamesIt) {
  engine_.startScene("Menus");
  for (const char* name : {"Escape", "AC Back", "b", "P"}) key(name);
  EXPECT_EQ(pings("D"), 4);
  key("Q");
  EXPECT_EQ(pings("D"), 4);
  EXPECT_TRUE(engine_.input().anyDown) << "any other key is a key press for the game";
}

// While paused only the pause screen runs: its frame routine with the real frame time,
// its buttons by touch and keys; the game's buttons and clock stand still.
TEST_F(KeysTest, ThePauseScreenAloneTakesInputWhilePaused) {
  engine_.startScene("Menus");
  frames(1);
  const double before = engine_.time();
  std::vector<float> seen;
  probe("R").frameCue = [&](Probe& p) { seen.push_back(p.engine().tickSeconds()); };
  probe("A").frameCue = [&](Probe&) { ADD_FAILURE() << "the game ran while paused"; };
  engine_.setPaused(true);

  frames(1, 0.02, {pointer(Kind::PointerDown, {150, 140})});
  frames(1, 0.02, {pointer(Kind::PointerUp)});
  EXPECT_EQ(pings("A"), 0) << "the game's buttons wait";
  key("Escape");
  EXPECT_EQ(pings("D"), 0);
  EXPECT_EQ(pings("R"), 1) << "back now presses the pause screen's button";
  key("Tab");
  key("Return");
  EXPECT_EQ(pings("R"), 2) << "the focus moves over the pause screen only";
  frames(1, 0.02, {pointer(Kind::PointerDown, {150, 640})});
  frames(1, 0.02, {pointer(Kind::PointerUp)});
  EXPECT_EQ(pings("R"), 3);

  EXPECT_DOUBLE_EQ(engine_.time(), before);
  EXPECT_THAT(seen, Each(0.02f));
  EXPECT_EQ(seen.size(), 7u);
}

// An overlay that takes the screen (a full-screen ad) stops the game's clock and every
// routine until it goes; then the game goes on where it stood.
TEST_F(OverlayTest, AnOverlayHoldingTheGameStopsItsClock) {
  struct HoldingOverlay : TestOverlay {
    bool holdsGame() const override { return shown; }
  } overlay;
  engine_.startScene("Buttons");
  engine_.addOverlay(&overlay);
  const double before = engine_.time();
  int routines = 0;
  probe("Receiver").frameCue = [&](Probe&) { ++routines; };
  frames(30);
  EXPECT_DOUBLE_EQ(engine_.time(), before);
  EXPECT_EQ(routines, 0);
  EXPECT_DOUBLE_EQ(engine_.uptime(), 30 * 0.02);
  overlay.shown = false;
  frames(1);
  EXPECT_EQ(routines, 1);
  EXPECT_DOUBLE_EQ(engine_.time(), before + 0.02);
}

}  // namespace
}  // namespace enginetest
