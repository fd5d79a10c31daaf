// The HUD's full-screen button as a player meets it: where the platform can switch, a
// tap on or near it switches and launches nothing; where it cannot (headless, a browser
// without full screen) it is not drawn, and its taps still launch nothing, so a run
// recorded on one platform plays the same when replayed on another.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>

#include "services/full_screen_switch.h"
#include "support/game_fixture.h"

using testing_support::GameFixture;

namespace {

bool drawsSprite(engine::Engine& engine, const std::string& name) {
  engine::DrawList out;
  engine.draw(out);
  return std::any_of(out.items.begin(), out.items.end(), [&](const engine::DrawItem& item) {
    const auto* sprite = std::get_if<engine::DrawSprite>(&item);
    return sprite && sprite->sprite == name;
  });
}

}  // namespace

TEST(FullScreenButton, SwitchesWhereThePlatformCanAndLaunchesNothingAnywhere) {
  for (const bool canSwitch : {true, false}) {
    SCOPED_TRACE(canSwitch ? "a platform with full screen" : "a platform without it");
    for (const engine::Vec2 tap : {engine::Vec2{38, 31}, engine::Vec2{130, 100}}) {
      GameFixture game;
      int switches = 0;
      FullScreenControl control;
      if (canSwitch) control.toggle = [&switches] { ++switches; };
      game.engine().provide<FullScreenControl>(&control);
      game.engine().loadScene("SampleScene");
      game.frames(2);
      EXPECT_EQ(drawsSprite(game.engine(), "icon_fullscreen"), canSwitch);

      game.frame({{engine::InputEvent::Kind::PointerDown, tap, {}}});
      game.frame({{engine::InputEvent::Kind::PointerUp, {}, {}}});
      game.frames(10);
      EXPECT_EQ(switches, canSwitch ? 1 : 0) << "the tap at " << tap.x << "," << tap.y;
      EXPECT_EQ(game.ball().rigidBody()->velocity().y, 0.0f) << "the tap launched the ball";
      EXPECT_EQ(std::count(game.soundsPlayed().begin(), game.soundsPlayed().end(), "button_press"), canSwitch ? 1 : 0)
          << "a button that is not drawn makes no sound";
    }
  }
}
