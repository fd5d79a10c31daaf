// 2D physics on Box2D, in metres, gravity (0, -9.81). The engine owns one world for
// the whole process; bodies come and go with their objects. The world knows bodies
// only by an opaque 64-bit owner id (the engine's object handle) and reports contacts
// with those ids, so nothing here knows about game objects.
//
// Box2D locks its world during a step; this adapter never calls back into the engine
// from inside Box2D. Contacts that begin or end (in a step, or because a body, a
// fixture or a layer pair went away) are queued and handed out by takeContacts().
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/math.h"

namespace engine {

enum class BodyType { Static, Kinematic, Dynamic };

struct BodyDef {
  BodyType type = BodyType::Static;
  Vec2 position;
  float angleRadians = 0.0f;
  Vec2 velocity;
  float gravityScale = 1.0f;
  float linearDamping = 0.0f;
  float angularDamping = 0.0f;
  bool fixedRotation = false;
  bool continuous = false;  // continuous collision detection (Box2D bullet)
  bool lockY = false;       // keep the body on its horizontal line (prismatic joint to the world)
  float mass = 0.0f;        // > 0: total mass in kg, the colliders' densities are scaled to it
};

enum class ShapeKind { Box, Circle };

struct ColliderDef {
  ShapeKind shape = ShapeKind::Box;
  Vec2 size{1.0f, 1.0f};  // full width and height of a box, already scaled by the object
  float radius = 0.5f;    // radius of a circle, already scaled
  Vec2 offset;            // centre relative to the body, already scaled
  float friction = 0.4f;
  float restitution = 0.0f;
  float restitutionThreshold = 1.0f;  // m/s; slower impacts do not bounce
  float density = 1.0f;
  bool trigger = false;  // sensor: reports contacts, resolves none
};

// What a contact callback receives: the two owners and, for a beginning contact,
// the contact points in world space (zero to two of them).
struct ContactEvent {
  bool begin = true;
  std::uint64_t ownerA = 0;
  std::uint64_t ownerB = 0;
  int pointCount = 0;
  std::array<Vec2, 2> points{};
};

using BodyId = std::uint32_t;  // 0 is never a valid body
inline constexpr int kLayerCount = 32;

// The global collide-or-ignore switch per pair of layers. It belongs to the process,
// not to a scene or a world; every pair starts out resolved.
class LayerMatrix {
 public:
  bool collides(int a, int b) const { return (rows_[a] >> b) & 1u; }
  void set(int a, int b, bool collide);

 private:
  std::array<std::uint32_t, kLayerCount> rows_ = filledRows();
  static std::array<std::uint32_t, kLayerCount> filledRows();
};

class PhysicsWorld {
 public:
  explicit PhysicsWorld(LayerMatrix& layers);
  ~PhysicsWorld();
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  BodyId createBody(const BodyDef& def, const std::vector<ColliderDef>& colliders, int layer, std::uint64_t owner);
  // Ends the body's contacts (queued as contact ends) and removes it.
  void destroyBody(BodyId body);
  // Replaces every collider of the body (after a scale change); contacts end and may begin again.
  void setColliders(BodyId body, const std::vector<ColliderDef>& colliders);
  // A disabled body takes no part in the simulation; its contacts end.
  void setEnabled(BodyId body, bool enabled);

  Vec2 position(BodyId body) const;
  float angleRadians(BodyId body) const;
  void setTransform(BodyId body, Vec2 position, float angleRadians);
  Vec2 velocity(BodyId body) const;
  void setVelocity(BodyId body, Vec2 velocity);
  void applyImpulse(BodyId body, Vec2 impulse);  // at the centre of mass
  void setContinuous(BodyId body, bool continuous);
  void setGravityScale(BodyId body, float scale);
  float mass(BodyId body) const;
  // Tight world-space bounds of all the body's colliders as they stand now.
  std::optional<Rect> bounds(BodyId body) const;

  // Layer pairs: switching a pair to ignored ends its touching contacts at once
  // (queued contact ends); switching it back lets them begin again in the next step.
  void setLayersCollide(int a, int b, bool collide);
  const LayerMatrix& layers() const { return layers_; }

  void step(float dt);
  // Contacts queued since the last call, in the order they happened.
  std::vector<ContactEvent> takeContacts();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  LayerMatrix& layers_;
};

}  // namespace engine
