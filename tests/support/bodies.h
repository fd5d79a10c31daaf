// How tests and benchmarks describe a body and its collider in code: the one
// vocabulary of the physics tests (on the adapter itself) and of SceneBuilder (through
// the engine).
#pragma once

#include "platform/physics/physics_world.h"

namespace testing_support {

inline engine::ColliderDef boxCollider(engine::Vec2 size, engine::Vec2 offset = {}) {
  engine::ColliderDef collider;
  collider.shape = engine::ShapeKind::Box;
  collider.size = size;
  collider.offset = offset;
  return collider;
}

inline engine::ColliderDef circleCollider(float radius, engine::Vec2 offset = {}) {
  engine::ColliderDef collider;
  collider.shape = engine::ShapeKind::Circle;
  collider.radius = radius;
  collider.offset = offset;
  return collider;
}

// No friction and every bounce perfectly elastic, as the game's walls, bricks and ball.
inline engine::ColliderDef elastic(engine::ColliderDef collider) {
  collider.friction = 0.0f;
  collider.restitution = 1.0f;
  collider.restitutionThreshold = 0.0f;
  return collider;
}

inline engine::BodyDef staticAt(engine::Vec2 position) {
  engine::BodyDef def;
  def.position = position;
  return def;
}

inline engine::BodyDef dynamicAt(engine::Vec2 position) {
  engine::BodyDef def = staticAt(position);
  def.type = engine::BodyType::Dynamic;
  return def;
}

}  // namespace testing_support
