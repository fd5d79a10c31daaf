#include "paddle/paddle.h"

#include <algorithm>

#include "paddle/items.h"
#include "platform/engine/engine.h"
#include "state/data_holder.h"

namespace {
// A held finger speeds the paddle up: it starts at a quarter of `moveSpeed` and reaches
// it after 0.15 s, so a quick tap nudges and a hold travels.
constexpr float kSpeedUpRate = 5.0f;
constexpr float kFirstTouchSeconds = 0.05f;
}  // namespace

void Paddle::fields(engine::FieldList<Paddle>& f) {
  f.add("moveSpeed", &Paddle::moveSpeed, {engine::kPositive.min, 1000.0})
      .add("_particleSystem", &Paddle::_particleSystem);
}

void Paddle::onCreate() {
  rb = object().rigidBody();
  bc = object().boxCollider();
}

void Paddle::onStep() {
  TouchMove();
  publishEdges();
}

void Paddle::TouchMove() {
  if (!rb) return;
  const engine::InputState& input = engine().input();
  if (!input.pointerHeld) {
    timeTouchScreen = 0.0f;
    rb->setVelocity({0.0f, 0.0f});
    return;
  }
  // The field splits at world x = 0, not at the paddle: it heads for the held half
  // until the finger lifts or a wall stops it.
  const float x = engine().camera().screenToWorld(input.pointer).x;
  const engine::Vec2 direction = x < 0.0f ? engine::Vec2{-1.0f, 0.0f} : engine::Vec2{1.0f, 0.0f};
  const float speed = std::min(moveSpeed, moveSpeed * kSpeedUpRate * (timeTouchScreen + kFirstTouchSeconds));
  rb->setVelocity(direction * speed);
  timeTouchScreen += engine().tickSeconds();
}

void Paddle::publishEdges() {
  if (!bc) return;
  const auto bounds = object().colliderBounds(*bc);
  const float w = bounds->w;
  const float x = object().position().x;
  DataHolder& data = DataHolder::getInstance();
  data.rightX = x + w * 0.5f;
  data.leftX = x - w * 0.5f;
}

void registerPaddleBehaviours(engine::BehaviourRegistry& registry) {
  registry.add<Paddle>("Paddle");
  registerItemBehaviours(registry);
}
