// The HUD and the field share the screen without covering each other: every brick of
// every level is drawn whole beside the score, lives, level and pause button, and a
// ball thrown at the ceiling anywhere along it stays below them.
#include <gtest/gtest.h>

#include <algorithm>
#include <variant>
#include <vector>

#include "state/level_controller.h"
#include "support/game_fixture.h"

using testing_support::GameFixture;

namespace {

// A generous box round a line of text: the widest glyphs are about one font size
// wide, the line about 1.2 sizes high.
engine::Rect textBox(const engine::DrawText& text) {
  const float width = text.size * static_cast<float>(text.text.size());
  const float height = text.size * 1.2f;
  const float left = text.align == engine::TextAlign::Left     ? text.anchor.x
                     : text.align == engine::TextAlign::Center ? text.anchor.x - width / 2
                                                               : text.anchor.x - width;
  return {left, text.anchor.y - height / 2, width, height};
}

bool overlap(const engine::Rect& a, const engine::Rect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Everything a playing frame draws in screen space (labels and button panels) once the
// tips are gone: the HUD.
std::vector<engine::Rect> hudRects(GameFixture& game) {
  engine::DrawList frame;
  game.engine().draw(frame);
  std::vector<engine::Rect> rects;
  for (const engine::DrawItem& item : frame.items) {
    if (const auto* text = std::get_if<engine::DrawText>(&item)) rects.push_back(textBox(*text));
    if (const auto* panel = std::get_if<engine::DrawRect>(&item)) rects.push_back(panel->dest);
  }
  return rects;
}

// The playing scene of `level`, as a player who has seen the tips meets it.
void startLevel(GameFixture& game, int level) {
  game.engine().settings().setInt("timerGuard", 1);
  LevelController::numLevel = level;
  game.engine().loadScene("SampleScene");
  game.frame({}, 0.0);
}

float bottomOf(const std::vector<engine::Rect>& rects) {
  float bottom = 0;
  for (const engine::Rect& r : rects) bottom = std::max(bottom, r.y + r.h);
  return bottom;
}

}  // namespace

TEST(Hud, LeavesEveryBrickOfEveryLevelWhole) {
  GameFixture game;
  for (int level = 1; level <= LevelController::lastLevel; ++level) {
    SCOPED_TRACE(level);
    startLevel(game, level);
    const auto hud = hudRects(game);
    ASSERT_GE(hud.size(), 6u) << "score, lives and level with their captions, and the pause button";
    ASSERT_FALSE(game.bricks().empty());
    for (engine::GameObject* brick : game.bricks()) {
      const engine::Rect drawn = game.engine().camera().worldToScreen(*brick->drawnBounds());
      EXPECT_GE(drawn.y, 0.0f) << "a brick above the top of the screen";
      for (const engine::Rect& r : hud)
        EXPECT_FALSE(overlap(drawn, r)) << "brick " << brick->behaviour<Obstacle>()->index << " at (" << drawn.x << ", "
                                        << drawn.y << ") under the HUD item at (" << r.x << ", " << r.y << ")";
    }
  }
}

// The ball's highest reach is the ceiling, which slopes: it is thrown up at it across
// the whole width, steep and shallow, and its picture never enters the HUD's band.
TEST(Hud, TheBallNeverFliesOverIt) {
  GameFixture game;
  startLevel(game, 1);
  game.clearBricks();
  game.frame({{engine::InputEvent::Kind::PointerDown, {360, 640}, {}}});
  game.frame({{engine::InputEvent::Kind::PointerUp, {}, {}}});
  const float hudBottom = bottomOf(hudRects(game));
  const float reach = game.engine().camera().halfWidth() - 0.2f;
  float highest = 1e9f;
  for (float x = -reach; x <= reach; x += 0.25f) {
    for (const float vx : {-6.0f, 0.0f, 6.0f}) {
      engine::GameObject& ball = game.ball();
      ball.setPosition({x, 6.0f, 0.0f});
      ball.rigidBody()->setVelocity({vx, 14.0f});
      for (int step = 0; step < 25; ++step) {
        game.frame();
        highest = std::min(highest, game.engine().camera().worldToScreen(*game.ball().drawnBounds()).y);
      }
    }
  }
  EXPECT_GE(highest, hudBottom) << "the ball drawn " << hudBottom - highest << " px into the HUD";
  EXPECT_LT(highest, hudBottom + 40.0f) << "the ball reached the ceiling";
}
