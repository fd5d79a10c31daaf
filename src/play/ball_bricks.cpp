// Every hit on a brick: the contact end in normal mode, the through-ball sweep and
// the fire-ball blast all end in destroyBricks.
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/engine/engine.h"
#include "play/ball.h"
#include "play/obstacle.h"
#include "services/sound_manager_script.h"
#include "state/data_holder.h"
#include "state/level_controller.h"

namespace {
// The through ball breaks what lies within one column of it: its neighbours stand
// exactly a brick width (0.7) away, just out of reach.
constexpr float kThroughBallReach = 0.7f;
// The fire-ball blast: a horizontal bar one brick either side of the centre brick and
// a vertical bar one row up and down; `kBarHalfThickness` keeps each bar to its line.
constexpr float kBlastReachX = 1.2f, kBlastReachY = 0.8f, kBarHalfThickness = 0.05f;

bool contains(const std::vector<std::int32_t>& list, std::int32_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}
}  // namespace

engine::Template* Ball::itemTemplate(std::int32_t itemIndex) const {
  switch (itemIndex) {
    case powerup::kPaddleBreaker: return item_ball;
    case powerup::kLongPaddle: return item_paddle;
    case powerup::kShortPaddle: return item_paddle_short;
    case powerup::kThroughBall: return item_through_ball;
    case powerup::kFireBall: return item_fire_ball;
    case powerup::kExtraLife: return item_liveup;
    case powerup::kNormalBall: return item_reset_ball;
    default: return nullptr;
  }
}

void Ball::destroyBricks(engine::GameObject* collisionObject, engine::Vec3 pos, engine::Template* particleSystem) {
  if (!collisionObject || !collisionObject->inWorld()) return;
  Obstacle* brick = collisionObject->behaviour<Obstacle>();
  if (!brick) return;
  DataHolder& data = DataHolder::getInstance();
  if (brick->indestructible && !data.itemThroughBall && !data.itemFireBall) return;
  timeWithoutHit = 0.0f;

  if (brick->imageLayers != 1) {
    const bool wasTwo = brick->imageLayers == 2;
    brick->imageLayers -= 1;
    if (wasTwo)
      if (engine::SpriteRenderer* renderer = collisionObject->spriteRenderer()) renderer->sprite = brick->secondSprite;
    return;
  }

  // A brick broken earlier in this frame stands until the frame ends, so it can be hit
  // again: by the blast's second bar when it is the centre, or by a ball squeezed
  // between it and the ceiling. Nothing is left to break, and its power-up has dropped
  // already: one item per brick, as the level handed them out.
  if (contains(destroyedIndexes, brick->index)) return;

  if (engine::Template* effect = particleSystem ? particleSystem : _particleSystem) engine().spawn(*effect, pos);
  SoundManagerScript::playSound();
  engine().destroy(*collisionObject);
  data.totalScore += kBrickScore;
  destroyedIndexes.push_back(brick->index);
  engine().report({"brick", {{"index", brick->index}, {"score", data.totalScore}}});

  const bool cleared = std::all_of(obstaclesIndexes.begin(), obstaclesIndexes.end(),
                                   [&](std::int32_t index) { return contains(destroyedIndexes, index); });
  if (cleared) {
    data.nextlevel = true;
    if (LevelController::numLevel % 2 == 0) data.interstitialGuard2 = true;
    return;
  }

  if (engine::Template* item = itemTemplate(brick->itemIndex)) {
    engine().spawn(*item, pos);
    engine().report({"drop", {{"item", brick->itemIndex}}});
  }
}

void Ball::brickContactEnded(engine::GameObject& brick) {
  if (DataHolder::getInstance().itemFireBall)
    fireBallBlast(brick);
  else
    destroyBricks(&brick, brick.position(), nullptr);
}

void Ball::throughBallSweep() {
  if (!DataHolder::getInstance().itemThroughBall) return;
  const engine::Vec3 p = object().position();
  for (engine::GameObject* b : engine().allTagged("obstacle")) {
    const engine::Vec3 q = b->position();
    if (std::fabs(q.x - p.x) < kThroughBallReach && std::fabs(q.y - p.y) < kThroughBallReach)
      destroyBricks(b, q, nullptr);
  }
}

void Ball::fireBallBlast(engine::GameObject& touched) {
  const auto bricks = engine().allTagged("obstacle");
  if (bricks.empty()) return;
  const engine::Vec3 t = touched.position();
  engine::GameObject* centre = bricks.front();
  float best = std::numeric_limits<float>::max();
  for (engine::GameObject* b : bricks) {
    const engine::Vec3 q = b->position();
    const float d = std::fabs(q.x - t.x) + std::fabs(q.y - t.y);
    if (d < best) {
      best = d;
      centre = b;
    }
  }
  const engine::Vec3 c = centre->position();
  for (engine::GameObject* b : bricks) {
    const engine::Vec3 q = b->position();
    const float dx = std::fabs(q.x - c.x), dy = std::fabs(q.y - c.y);
    if (dx < kBlastReachX && dy < kBarHalfThickness) destroyBricks(b, q, _particleSystemFireBall);
    if (dx < kBarHalfThickness && dy < kBlastReachY) destroyBricks(b, q, _particleSystemFireBall);
  }
}
