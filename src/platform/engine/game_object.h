// A scene object: name, tag, physics layer, active flag, transform and components.
// Objects live in the engine's object table; code holds them through ObjectRef.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/behaviour.h"
#include "platform/engine/components.h"
#include "platform/engine/object_ref.h"

namespace engine {

class Engine;

class GameObject {
 public:
  GameObject() = default;
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;

  const std::string& name() const { return name_; }
  const std::string& tag() const { return tag_; }
  int layer() const { return layer_; }
  bool active() const { return active_; }
  // Deactivation runs the disable routines and takes the body out of the simulation.
  void setActive(bool active);
  bool destroyRequested() const { return destroyRequested_; }
  // Part of the pause screen: drawn over the dimmed game and taking input only while the
  // game is paused; its frame routine runs paused or not.
  bool runsWhilePaused() const { return whilePaused_; }
  // Joins the pause screen or leaves it again: a button of the game that must work
  // while the game is still stopped (the pause button during the count back into play).
  void setRunsWhilePaused(bool runs) { whilePaused_ = runs; }

  Vec3 position() const;
  void setPosition(Vec3 position);
  Vec3 scale() const { return scale_; }
  // Colliders follow the scale from the next physics step on.
  void setScale(Vec3 scale);
  float rotationDegrees() const;

  SpriteRenderer* spriteRenderer() { return sprite_.get(); }
  const SpriteRenderer* spriteRenderer() const { return sprite_.get(); }
  RigidBody* rigidBody() { return body_.get(); }
  const RigidBody* rigidBody() const { return body_.get(); }
  // The first box collider, if any.
  Collider* boxCollider();
  const std::vector<std::unique_ptr<Collider>>& colliders() const { return colliders_; }
  AudioSource* audioSource() { return audio_.get(); }
  TextLabel* label() { return label_.get(); }
  const TextLabel* label() const { return label_.get(); }
  Button* button() { return button_.get(); }
  const Button* button() const { return button_.get(); }
  ParticleBurst* particles() { return particles_.get(); }
  const ParticleBurst* particles() const { return particles_.get(); }

  // Adds a rigid body (dynamic, default settings) and a unit box collider when missing.
  RigidBody& addRigidBody();
  Collider& addBoxCollider();

  // World bounds of the drawn sprite, or of the first collider; scale applied.
  std::optional<Rect> drawnBounds() const;
  std::optional<Rect> colliderBounds(const Collider& collider) const;

  // The first behaviour of class T (exactly T, as registered).
  template <class T>
  T* behaviour() const {
    for (auto& b : behaviours_)
      if (b->class_ == behaviourClassOf<T>()) return static_cast<T*>(b.get());
    return nullptr;
  }
  const std::vector<std::unique_ptr<Behaviour>>& behaviours() const { return behaviours_; }

  // A detached copy of this object: components and behaviours with their current
  // field values, not in any world.
  std::unique_ptr<GameObject> clone() const;

  ObjectRef ref() const { return ref_; }
  Engine& engine() const { return *engine_; }
  bool inWorld() const { return engine_ != nullptr && ref_.id().slot != 0; }

 private:
  friend class Engine;
  friend class SceneLoader;
  friend class ObjectParser;

  std::string name_;
  std::string tag_;
  std::uint32_t tagId_ = 0;  // the engine's number for tag_, set when it joins the world
  int layer_ = 0;
  bool active_ = true;
  bool destroyRequested_ = false;
  bool persistent_ = false;  // survives scene loads
  bool whilePaused_ = false;
  bool created_ = false;  // creation routines have run (inactive objects wait for activation)
  bool started_ = false;
  // Whether a behaviour has a per-step routine, and whether a behaviour or a particle
  // burst has per-frame work: set when the object joins the world.
  bool steps_ = false;
  bool frames_ = false;
  std::uint64_t creationOrder_ = 0;
  Vec3 position_;
  Vec3 scale_{1.0f, 1.0f, 1.0f};
  float rotationDegrees_ = 0.0f;
  // Where the body stood when the latest physics step began, so a frame can draw it
  // between that step's start and end. Unset (drawn where it is) until a step has seen
  // the object, and again once the game itself moves, scales or re-activates it.
  std::optional<Vec2> stepStart_;

  std::unique_ptr<SpriteRenderer> sprite_;
  std::unique_ptr<RigidBody> body_;
  std::vector<std::unique_ptr<Collider>> colliders_;
  std::unique_ptr<AudioSource> audio_;
  std::unique_ptr<TextLabel> label_;
  std::unique_ptr<Button> button_;
  std::unique_ptr<ParticleBurst> particles_;
  std::vector<std::unique_ptr<Behaviour>> behaviours_;

  Engine* engine_ = nullptr;  // set while in the world
  ObjectRef ref_;
};

}  // namespace engine
