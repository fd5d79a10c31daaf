// The player's bat: slides towards the held half of the field (or, steered by drag,
// follows the finger's movement) with a short speed ramp, stops the moment the pointer
// is released, and publishes its edges into the game state every physics step for the
// ball's bounce.
#pragma once

#include "platform/engine/behaviour.h"
#include "platform/engine/components.h"
#include "platform/engine/registry.h"

namespace engine {
struct Template;
}

class Paddle : public engine::Behaviour {
 public:
  engine::RigidBody* rb = nullptr;
  engine::Collider* bc = nullptr;
  float moveSpeed = 14.0f;
  engine::Template* _particleSystem = nullptr;
  float timeTouchScreen = 0.0f;

  void onCreate() override;
  void onStep() override;

  static void fields(engine::FieldList<Paddle>& f);

 private:
  void TouchMove();
  void DragMove();
  void publishEdges();

  bool dragging_ = false;  // a drag is steering: the pointer has been held since it began
  float dragFingerX_ = 0.0f;
  float dragPaddleX_ = 0.0f;
};

void registerPaddleBehaviours(engine::BehaviourRegistry& registry);
