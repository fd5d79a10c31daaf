#include "app/autoplay_bot.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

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
    if (adShownAt_ < 0.0) adShownAt_ = engine_.time();
    if (engine_.time() - adShownAt_ >= kAdWatchTime) {
      events.push_back({InputEvent::Kind::PointerDown, ads::HouseAdClient::kCloseButton.center(), {}});
      buttonDown_ = true;
      adShownAt_ = -1.0;
    }
    return;
  }
  adShownAt_ = -1.0;
  if (engine_.time() - sceneSince_ < kButtonDelay) return;
  if (scene_ == "Menu") pressButton(events, "PlayButton");
  else if (scene_ == "GameOver" || scene_ == "GameFinished") pressButton(events, "ContinueButton");
  else if (scene_ == "SampleScene") playField(events);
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
  engine::GameObject* ball = engine_.findWithTag("ball");
  engine::GameObject* paddle = engine_.findWithTag("paddle");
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
  if (v.y < -0.05f) {
    const float fallTime = (p.y - ballRadius - paddleTop) / -v.y;
    const float landing = reflectInto(p.x + v.x * std::max(0.0f, fallTime), -wall, wall);
    target = landing - aimOffset(landing) * halfWidth;
  }
  const float tolerance = std::max(0.08f, halfWidth * 0.15f);
  if (paddleX < target - tolerance) hold(events, +1);
  else if (paddleX > target + tolerance) hold(events, -1);
  else hold(events, 0);
}

// Where on the paddle (as a fraction of its half width, + right of centre) the ball
// should land so that it leaves towards a brick it can reach, or towards the gap by a
// side wall when no breakable brick can be hit directly.
float AutoplayBot::aimOffset(float landingX) const {
  engine::GameObject* paddle = engine_.findWithTag("paddle");
  const float paddleY = paddle ? paddle->position().y : 0.0f;
  const auto bricks = engine_.findAllWithTag("obstacle");
  float brickWidth = 0.7f;
  for (engine::GameObject* b : bricks)
    if (auto bounds = b->drawnBounds()) {
      brickWidth = bounds->w;
      break;
    }

  // A breakable brick is in the open when nothing unbreakable stands below it in its column.
  std::optional<Vec2> best;
  float bestScore = std::numeric_limits<float>::max();
  for (engine::GameObject* b : bricks) {
    const Obstacle* record = b->behaviour<Obstacle>();
    if (!record || record->indestructible) continue;
    const Vec2 q = b->position().xy();
    const bool blocked = std::any_of(bricks.begin(), bricks.end(), [&](engine::GameObject* other) {
      const Obstacle* r = other->behaviour<Obstacle>();
      const Vec2 o = other->position().xy();
      return r && r->indestructible && std::fabs(o.x - q.x) < brickWidth * 0.5f && o.y < q.y;
    });
    if (blocked) continue;
    const float score = (q.y - paddleY) + 0.6f * std::fabs(q.x - landingX);
    if (score < bestScore) {
      bestScore = score;
      best = q;
    }
  }
  Vec2 goal;
  if (best) {
    goal = *best;
  } else {
    // Around the wall of unbreakable bricks: up through the gap at the nearer side.
    const float gapX = engine_.camera().halfWidth() - 0.2f;
    goal = {landingX < 0.0f ? -gapX : gapX, paddleY + 6.0f};
  }
  const float dx = goal.x - landingX;
  const float dy = std::max(0.5f, goal.y - paddleY);
  const float slope = std::min(std::fabs(dx) / dy, 2.5f);
  // Exit direction is (t, 1 - t) for contact offset t below 0.8: t = slope / (1 + slope).
  const float t = std::min(0.75f, slope / (1.0f + slope));
  return dx >= 0.0f ? t : -t;
}
