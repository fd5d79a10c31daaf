#include "paddle/paddle.h"

#include <algorithm>
#include <cmath>

#include "paddle/controls_switch.h"
#include "paddle/items.h"
#include "platform/engine/engine.h"
#include "state/data_holder.h"

namespace {
// A held finger speeds the paddle up: it starts at a quarter of `moveSpeed` and reaches
// it after 0.15 s, so a quick tap nudges and a hold travels.
constexpr float kSpeedUpRate = 5.0f;
constexpr float kFirstTouchSeconds = 0.05f;
// A dragged paddle this close to its spot has arrived (a thousandth of the field).
constexpr float kDragStopDistance = 0.009f;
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
    dragging_ = false;
    rb->setVelocity({0.0f, 0.0f});
    return;
  }
  // Keys, a d-pad and a stick hold a half of the screen: they steer by halves either way.
  if (!input.pointerSteered && steering(engine().settings()) == Steering::Drag) {
    DragMove();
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

// The paddle heads for where the finger has moved it, measured from where the drag
// began, so the thumb need not cover the paddle; it speeds up as a held half does and
// stops on the spot rather than pass it.
void Paddle::DragMove() {
  const float fingerX = engine().camera().screenToWorld(engine().input().pointer).x;
  const float x = object().position().x;
  if (!dragging_) {
    dragging_ = true;
    dragFingerX_ = fingerX;
    dragPaddleX_ = x;
  }
  const float distance = dragPaddleX_ + (fingerX - dragFingerX_) - x;
  const float step = engine().tickSeconds();
  if (std::abs(distance) < kDragStopDistance) {
    timeTouchScreen = 0.0f;
    rb->setVelocity({0.0f, 0.0f});
    return;
  }
  const float ramped = std::min(moveSpeed, moveSpeed * kSpeedUpRate * (timeTouchScreen + kFirstTouchSeconds));
  const float speed = std::min(ramped, std::abs(distance) / step);
  rb->setVelocity({distance < 0.0f ? -speed : speed, 0.0f});
  timeTouchScreen += step;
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
  registry.add<ControlsSwitch>("ControlsSwitch");
  registerItemBehaviours(registry);
}
