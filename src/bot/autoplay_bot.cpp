#include "bot/autoplay_bot.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "paddle/items.h"
#include "platform/ads/house_ad_client.h"
#include "play/obstacle.h"

namespace {

using engine::InputEvent;
using engine::Vec2;

constexpr double kButtonDelay = 0.6;  // seconds a person takes to find the button
constexpr double kAdWatchTime = 1.0;

// Where a ball moving from x with horizontal travel dx ends up between two walls.
float reflectInto(float x, float lo, float hi) {
  const float span = hi - lo;
  if (span <= 0.0f) return lo;
  float u = std::fmod(x - lo, 2.0f * span);
  if (u < 0.0f) u += 2.0f * span;
  return u <= span ? lo + u : hi - (u - span);
}

}  // namespace

void AutoplayBot::addInput(engine::InputEvents& events) {
  if (!enabled_) {
    if (heldSide_ != 0 || buttonDown_) {
      events.push_back({InputEvent::Kind::PointerUp, {}, {}});
      heldSide_ = 0;
      buttonDown_ = false;
    }
    return;
  }
  if (engine_.currentScene() != scene_) {
    scene_ = engine_.currentScene();
    sceneSince_ = engine_.time();
    hold(events, 0);
  }
  if (buttonDown_) {  // finish the tap begun last frame
    events.push_back({InputEvent::Kind::PointerUp, {}, {}});
    buttonDown_ = false;
    return;
  }
  if (engine_.overlayVisible()) {
    heldSide_ = 0;
    // The ad stops the game's clock: the bot's patience runs on the frames.
    if (adShownAt_ < 0.0) adShownAt_ = engine_.uptime();
    if (engine_.uptime() - adShownAt_ >= kAdWatchTime) {
      events.push_back({InputEvent::Kind::PointerDown, ads::HouseAdClient::kCloseButton.center(), {}});
      buttonDown_ = true;
      adShownAt_ = -1.0;
    }
    return;
  }
  adShownAt_ = -1.0;
  if (engine_.time() - sceneSince_ < kButtonDelay) return;
  if (scene_ == "Menu")
    pressButton(events, "PlayButton");
  else if (scene_ == "GameOver" || scene_ == "GameFinished")
    pressButton(events, "ContinueButton");
  else if (scene_ == "SampleScene")
    playField(events);
}

void AutoplayBot::pressButton(engine::InputEvents& events, const char* objectName) {
  engine::GameObject* o = engine_.findByName(objectName);
  if (!o || !o->button()) return;
  events.push_back({InputEvent::Kind::PointerDown, o->button()->rect.center(), {}});
  buttonDown_ = true;
}

void AutoplayBot::hold(engine::InputEvents& events, int side) {
  if (side == heldSide_) return;
  if (heldSide_ != 0) events.push_back({InputEvent::Kind::PointerUp, {}, {}});
  if (side != 0) {
    const float x = side < 0 ? engine::kScreenWidth * 0.25f : engine::kScreenWidth * 0.75f;
    events.push_back({InputEvent::Kind::PointerDown, {x, engine::kScreenHeight * 0.6f}, {}});
  }
  heldSide_ = side;
}

void AutoplayBot::playField(engine::InputEvents& events) {
  engine::GameObject* ball = engine_.findTagged("ball");
  engine::GameObject* paddle = engine_.findTagged("paddle");
  if (!ball || !paddle || !ball->rigidBody() || !paddle->boxCollider()) return hold(events, 0);

  const Vec2 p = ball->position().xy();
  const Vec2 v = ball->rigidBody()->velocity();
  if (v.length() < 0.05f) {
    // Waiting for the launch (or the nudge has not caught it yet): tap, as a player would.
    hold(events, 0);
    events.push_back({InputEvent::Kind::KeyDown, {}, "space"});
    return;
  }

  const auto paddleBounds = paddle->colliderBounds(*paddle->boxCollider());
  const float paddleX = paddle->position().x;
  const float paddleTop = paddleBounds->y + paddleBounds->h;
  const float halfWidth = paddleBounds->w * 0.5f;
  const float ballRadius = ball->drawnBounds() ? ball->drawnBounds()->w * 0.5f : 0.15f;
  const float wall = engine_.camera().halfWidth() - ballRadius;

  float target = p.x;
  float ballArrives = std::numeric_limits<float>::max();
  if (v.y < -0.05f) {
    ballArrives = std::max(0.0f, (p.y - ballRadius - paddleTop) / -v.y);
    const float landing = reflectInto(p.x + v.x * ballArrives, -wall, wall);
    target = landing - aimOffset(landing, paddleTop) * halfWidth;
  }
  // Step aside from a falling paddle-breaker while the ball is still far away.
  for (engine::GameObject* item : engine_.allTagged("item")) {
    const engine::SpriteRenderer* look = item->spriteRenderer();
    if (!item->behaviour<ItemBall>() || !look || !look->enabled || !item->rigidBody()) continue;
    const Vec2 q = item->position().xy();
    // Still a danger while level with the paddle, until it has fallen past it.
    if (q.y < paddleBounds->y - 0.3f) continue;
    const float fall = -item->rigidBody()->velocity().y;
    const float arrives = std::max(0.0f, q.y - paddleTop) / std::max(fall, 0.1f);
    if (arrives > 1.2f || ballArrives < arrives + 0.4f) continue;
    const float clearance = halfWidth + 0.45f;
    if (std::fabs(target - q.x) < clearance) {
      const float away = q.x + (q.x > 0.0f ? -clearance : clearance);
      target = std::clamp(away, -wall, wall);
    }
  }
  // Half the paddle's slowest step: as close as holding and letting go can place it.
  const float tolerance = 0.036f;
  if (paddleX < target - tolerance)
    hold(events, +1);
  else if (paddleX > target + tolerance)
    hold(events, -1);
  else
    hold(events, 0);
}

// Where on the paddle (as a fraction of its half width, + right of centre) the ball
// should land. Never dead centre: a ball sent straight up keeps drilling one column.
// It leans towards the lowest brick it can reach. When every breakable brick sits
// behind unbreakable ones, it aims exactly at the mouth of the gap by a side wall, so
// the ball climbs past the wall of unbreakable bricks and breaks the rest from above.
float AutoplayBot::aimOffset(float landingX, float paddleTop) const {
  const auto bricks = engine_.allTagged("obstacle");
  float brickWidth = 0.7f, brickHeight = 0.45f;
  for (engine::GameObject* b : bricks)
    if (auto bounds = b->drawnBounds()) {
      brickWidth = bounds->w;
      brickHeight = bounds->h;
      break;
    }

  // Unbreakable bricks by column, to tell which breakable ones are in the open.
  std::vector<Vec2> unbreakable;
  float gridEdge = 0.0f, gridBottom = std::numeric_limits<float>::max();
  for (engine::GameObject* b : bricks) {
    const Vec2 q = b->position().xy();
    gridEdge = std::max(gridEdge, std::fabs(q.x) + brickWidth * 0.5f);
    gridBottom = std::min(gridBottom, q.y - brickHeight * 0.5f);
    if (const Obstacle* r = b->behaviour<Obstacle>(); r && r->indestructible) unbreakable.push_back(q);
  }

  std::optional<Vec2> best;
  float bestScore = std::numeric_limits<float>::max();
  float breakableLeft = 0.0f, breakableRight = 0.0f;
  for (engine::GameObject* b : bricks) {
    const Obstacle* record = b->behaviour<Obstacle>();
    if (!record || record->indestructible) continue;
    const Vec2 q = b->position().xy();
    (q.x < landingX ? breakableLeft : breakableRight) += 1.0f;
    const bool blocked = std::any_of(unbreakable.begin(), unbreakable.end(),
                                     [&](Vec2 o) { return std::fabs(o.x - q.x) < brickWidth * 0.5f && o.y < q.y; });
    if (blocked) continue;
    const float score = (q.y - paddleTop) + 0.3f * std::fabs(q.x - landingX);
    if (score < bestScore) {
      bestScore = score;
      best = q;
    }
  }

  if (!best && !bricks.empty()) {
    const float wall = engine_.camera().halfWidth();
    const float mouthX = (gridEdge + wall) * 0.5f;
    const float dy = std::max(0.5f, gridBottom - paddleTop);
    // The nearer mouth needs the gentler angle, which the paddle hits most reliably.
    const float dx = (landingX < 0.0f ? -mouthX : mouthX) - landingX;
    const float slope = std::fabs(dx) / dy;
    const float t = std::min(0.75f, slope / (1.0f + slope));
    return dx >= 0.0f ? t : -t;
  }
  const Vec2 goal = best.value_or(Vec2{landingX, paddleTop + 8.0f});
  float dx = goal.x - landingX;
  if (std::fabs(dx) < brickWidth * 0.5f) dx = breakableRight >= breakableLeft ? 1.0f : -1.0f;
  const float slope = std::fabs(dx) / std::max(0.5f, goal.y - paddleTop);
  // Exit direction is (t, 1 - t) for a contact offset t below 0.8.
  const float t = std::clamp(slope / (1.0f + slope), 0.3f, 0.7f);
  return dx >= 0.0f ? t : -t;
}
