// Every hit on a brick: the contact end in normal mode, the through-ball sweep and
// the fire-ball blast all end in destroyBricks.
#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/engine/engine.h"
#include "play/ball.h"
#include "play/obstacle.h"
#include "services/sound_manager_script.h"
#include "state/data_holder.h"
#include "state/level_controller.h"

namespace {
bool contains(const std::vector<std::int32_t>& list, std::int32_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}
}  // namespace

engine::Template* Ball::itemTemplate(std::int32_t itemIndex) const {
  switch (itemIndex) {
    case 1: return item_ball;
    case 2: return item_paddle;
    case 3: return item_paddle_short;
    case 4: return item_through_ball;
    case 5: return item_fire_ball;
    case 6: return item_liveup;
    case 7: return item_reset_ball;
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

  if (!contains(destroyedIndexes, brick->index)) {
    if (engine::Template* effect = particleSystem ? particleSystem : _particleSystem)
      engine().instantiate(*effect, pos);
    SoundManagerScript::playSound();
    engine().destroy(*collisionObject);
    data.totalScore += 150;
    destroyedIndexes.push_back(brick->index);
    engine().report({{"event", "brick"}, {"index", brick->index}, {"score", data.totalScore}});

    const bool cleared = std::all_of(obstaclesIndexes.begin(), obstaclesIndexes.end(),
                                     [&](std::int32_t index) { return contains(destroyedIndexes, index); });
    if (cleared) {
      data.nextlevel = true;
      if (LevelController::numLevel % 2 == 0) data.interstitialGuard2 = true;
      return;
    }
  }

  if (engine::Template* item = itemTemplate(brick->itemIndex)) {
    engine().instantiate(*item, pos);
    engine().report({{"event", "drop"}, {"item", brick->itemIndex}});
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
  const engine::Vec3 p = gameObject().position();
  for (engine::GameObject* b : engine().findAllWithTag("obstacle")) {
    const engine::Vec3 q = b->position();
    if (std::fabs(q.x - p.x) < 0.7f && std::fabs(q.y - p.y) < 0.7f) destroyBricks(b, q, nullptr);
  }
}

void Ball::fireBallBlast(engine::GameObject& touched) {
  const auto bricks = engine().findAllWithTag("obstacle");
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
    if (std::fabs(q.x - c.x) < 1.2f && std::fabs(q.y - c.y) < 0.05f) destroyBricks(b, q, _particleSystemFireBall);
    if (std::fabs(q.x - c.x) < 0.05f && std::fabs(q.y - c.y) < 0.8f) destroyBricks(b, q, _particleSystemFireBall);
  }
}
