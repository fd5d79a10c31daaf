#include "platform/physics/physics_world.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <map>
#include <utility>

namespace engine {

void LayerMatrix::set(int a, int b, bool collide) {
  if (a < 0 || a >= kLayerCount || b < 0 || b >= kLayerCount) return;
  if (collide) {
    rows_[a] |= 1u << b;
    rows_[b] |= 1u << a;
  } else {
    rows_[a] &= ~(1u << b);
    rows_[b] &= ~(1u << a);
  }
}

std::array<std::uint32_t, kLayerCount> LayerMatrix::filledRows() {
  std::array<std::uint32_t, kLayerCount> rows{};
  rows.fill(~0u);
  return rows;
}

namespace {

constexpr int kVelocityIterations = 8;
constexpr int kPositionIterations = 3;
constexpr float kGravityY = -9.81f;

b2Vec2 toB2(Vec2 v) { return {v.x, v.y}; }
Vec2 fromB2(b2Vec2 v) { return {v.x, v.y}; }

b2BodyType toB2(BodyType type) {
  switch (type) {
    case BodyType::Static: return b2_staticBody;
    case BodyType::Kinematic: return b2_kinematicBody;
    case BodyType::Dynamic: return b2_dynamicBody;
  }
  return b2_staticBody;
}

// Box2D keeps its contact manager to itself, but ending a contact the moment a layer
// pair is switched off (rather than somewhere inside the next step) needs it. The
// manager is a plain member of our non-const world, so writing through it is sound.
b2ContactManager& contactManager(b2World& world) { return const_cast<b2ContactManager&>(world.GetContactManager()); }

}  // namespace

struct PhysicsWorld::Impl final : b2ContactListener, b2ContactFilter {
  struct Body {
    std::uint64_t owner = 0;
    int layer = 0;
    float massOverride = 0.0f;
    b2Body* body = nullptr;
    b2Joint* lockY = nullptr;
  };

  explicit Impl(const LayerMatrix& layerMatrix) : layers(layerMatrix) {
    world.SetContactListener(this);
    world.SetContactFilter(this);
    b2BodyDef groundDef;
    ground = world.CreateBody(&groundDef);
  }

  static Body& record(b2Fixture* fixture) {
    // Box2D keeps a body's user data as an integer wide enough for a pointer.
    return *reinterpret_cast<Body*>(fixture->GetBody()->GetUserData().pointer);  // NOLINT(performance-no-int-to-ptr)
  }

  bool ShouldCollide(b2Fixture* a, b2Fixture* b) override { return layers.collides(record(a).layer, record(b).layer); }

  // Box2D calls these from inside a step: they only record, never call out.
  void BeginContact(b2Contact* contact) override {
    ContactEvent& event = queue(contact, true);
    b2WorldManifold manifold;
    contact->GetWorldManifold(&manifold);
    event.pointCount = contact->GetManifold()->pointCount;
    for (int i = 0; i < event.pointCount; ++i) event.points[i] = fromB2(manifold.points[i]);
  }

  void EndContact(b2Contact* contact) override { queue(contact, false); }

  // Box2D bounces a pair by the bouncier of the two surfaces; here the less bouncy
  // one counts, so a dead capsule lying on the lively paddle stays lying there
  // instead of hopping (and touching it anew) for ever.
  void PreSolve(b2Contact* contact, const b2Manifold*) override {
    contact->SetRestitution(
        std::min(contact->GetFixtureA()->GetRestitution(), contact->GetFixtureB()->GetRestitution()));
  }

  ContactEvent& queue(b2Contact* contact, bool begin) {
    ContactEvent& event = contacts.emplace_back();
    event.begin = begin;
    event.ownerA = record(contact->GetFixtureA()).owner;
    event.ownerB = record(contact->GetFixtureB()).owner;
    return event;
  }

  Body* find(BodyId id) {
    const auto it = bodies.find(id);
    return it == bodies.end() ? nullptr : &it->second;
  }
  const b2Body* findB2(BodyId id) const {
    const auto it = bodies.find(id);
    return it == bodies.end() ? nullptr : it->second.body;
  }

  static void createFixtures(b2Body* body, const std::vector<ColliderDef>& colliders) {
    for (const ColliderDef& collider : colliders) {
      b2PolygonShape box;
      b2CircleShape circle;
      b2FixtureDef def;
      if (collider.shape == ShapeKind::Box) {
        box.SetAsBox(collider.size.x * 0.5f, collider.size.y * 0.5f, toB2(collider.offset), 0.0f);
        def.shape = &box;
      } else {
        circle.m_radius = collider.radius;
        circle.m_p = toB2(collider.offset);
        def.shape = &circle;
      }
      def.friction = collider.friction;
      def.restitution = collider.restitution;
      def.restitutionThreshold = collider.restitutionThreshold;
      def.density = collider.density;
      def.isSensor = collider.trigger;
      body->CreateFixture(&def);
    }
  }

  // Scaling the densities (rather than setting mass data once) keeps the mass right
  // through anything that makes Box2D recompute it from the fixtures.
  static void applyMassOverride(const Body& record) {
    b2Body* body = record.body;
    if (record.massOverride <= 0.0f || body->GetType() != b2_dynamicBody) return;
    const float naturalMass = body->GetMass();
    if (naturalMass > 0.0f) {
      const float scale = record.massOverride / naturalMass;
      for (b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext()) {
        f->SetDensity(f->GetDensity() * scale);
      }
      body->ResetMassData();
    } else {
      // Colliders without density: nothing to scale, so give the mass directly.
      b2MassData data;
      body->GetMassData(&data);
      data.mass = record.massOverride;
      body->SetMassData(&data);
    }
  }

  // The prismatic joint is anchored where the body stands, so it is rebuilt whenever
  // the body is placed on a new line or turned on purpose.
  void attachLockY(Body& record) {
    if (record.lockY != nullptr) world.DestroyJoint(record.lockY);
    b2PrismaticJointDef def;
    def.Initialize(ground, record.body, record.body->GetPosition(), b2Vec2(1.0f, 0.0f));
    record.lockY = world.CreateJoint(&def);
  }

  const LayerMatrix& layers;
  b2World world{b2Vec2(0.0f, kGravityY)};
  b2Body* ground = nullptr;
  // Ordered by id, so work done over all bodies runs in creation order on every platform
  // and replays stay reproducible.
  std::map<BodyId, Body> bodies;
  BodyId nextId = 1;
  std::vector<ContactEvent> contacts;
};

PhysicsWorld::PhysicsWorld(LayerMatrix& layers) : impl_(std::make_unique<Impl>(layers)), layers_(layers) {}

PhysicsWorld::~PhysicsWorld() = default;

BodyId PhysicsWorld::createBody(const BodyDef& def, const std::vector<ColliderDef>& colliders, int layer,
                                std::uint64_t owner) {
  if (layer < 0 || layer >= kLayerCount) return 0;
  const BodyId id = impl_->nextId++;
  Impl::Body& record = impl_->bodies[id];
  record.owner = owner;
  record.layer = layer;
  record.massOverride = def.mass;

  b2BodyDef bodyDef;
  bodyDef.type = toB2(def.type);
  bodyDef.position = toB2(def.position);
  bodyDef.angle = def.angleRadians;
  bodyDef.linearVelocity = toB2(def.velocity);
  bodyDef.gravityScale = def.gravityScale;
  bodyDef.linearDamping = def.linearDamping;
  bodyDef.angularDamping = def.angularDamping;
  bodyDef.fixedRotation = def.fixedRotation;
  bodyDef.bullet = def.continuous;
  bodyDef.userData.pointer = reinterpret_cast<std::uintptr_t>(&record);
  record.body = impl_->world.CreateBody(&bodyDef);

  Impl::createFixtures(record.body, colliders);
  Impl::applyMassOverride(record);
  // Only a dynamic body can be pushed off its line; a joint on the others would be idle.
  if (def.lockY && def.type == BodyType::Dynamic) impl_->attachLockY(record);
  return id;
}

void PhysicsWorld::destroyBody(BodyId body) {
  const auto it = impl_->bodies.find(body);
  if (it == impl_->bodies.end()) return;
  impl_->world.DestroyBody(it->second.body);
  impl_->bodies.erase(it);
}

void PhysicsWorld::setColliders(BodyId body, const std::vector<ColliderDef>& colliders) {
  Impl::Body* record = impl_->find(body);
  if (record == nullptr) return;
  b2Body* b = record->body;
  while (b2Fixture* fixture = b->GetFixtureList()) b->DestroyFixture(fixture);
  Impl::createFixtures(b, colliders);
  Impl::applyMassOverride(*record);
}

void PhysicsWorld::setEnabled(BodyId body, bool enabled) {
  if (Impl::Body* record = impl_->find(body)) record->body->SetEnabled(enabled);
}

Vec2 PhysicsWorld::position(BodyId body) const {
  const b2Body* b = impl_->findB2(body);
  return b != nullptr ? fromB2(b->GetPosition()) : Vec2{};
}

float PhysicsWorld::angleRadians(BodyId body) const {
  const b2Body* b = impl_->findB2(body);
  return b != nullptr ? b->GetAngle() : 0.0f;
}

void PhysicsWorld::setTransform(BodyId body, Vec2 position, float angleRadians) {
  Impl::Body* record = impl_->find(body);
  if (record == nullptr) return;
  b2Body* b = record->body;
  const bool leavesLine = b->GetPosition().y != position.y || b->GetAngle() != angleRadians;
  b->SetTransform(toB2(position), angleRadians);
  b->SetAwake(true);
  if (record->lockY != nullptr && leavesLine) impl_->attachLockY(*record);
}

Vec2 PhysicsWorld::velocity(BodyId body) const {
  const b2Body* b = impl_->findB2(body);
  return b != nullptr ? fromB2(b->GetLinearVelocity()) : Vec2{};
}

void PhysicsWorld::setVelocity(BodyId body, Vec2 velocity) {
  if (Impl::Body* record = impl_->find(body)) {
    record->body->SetLinearVelocity(toB2(velocity));
    record->body->SetAwake(true);
  }
}

void PhysicsWorld::applyImpulse(BodyId body, Vec2 impulse) {
  if (Impl::Body* record = impl_->find(body)) {
    record->body->ApplyLinearImpulseToCenter(toB2(impulse), true);
  }
}

void PhysicsWorld::setContinuous(BodyId body, bool continuous) {
  if (Impl::Body* record = impl_->find(body)) record->body->SetBullet(continuous);
}

void PhysicsWorld::setGravityScale(BodyId body, float scale) {
  if (Impl::Body* record = impl_->find(body)) {
    record->body->SetGravityScale(scale);
    // A body asleep at rest would otherwise ignore the new pull until something hit it.
    record->body->SetAwake(true);
  }
}

float PhysicsWorld::mass(BodyId body) const {
  const b2Body* b = impl_->findB2(body);
  return b != nullptr ? b->GetMass() : 0.0f;
}

std::optional<Rect> PhysicsWorld::bounds(BodyId body) const {
  const b2Body* b = impl_->findB2(body);
  if (b == nullptr) return std::nullopt;
  b2AABB box{b->GetPosition(), b->GetPosition()};
  bool first = true;
  for (const b2Fixture* f = b->GetFixtureList(); f != nullptr; f = f->GetNext()) {
    const b2Shape* shape = f->GetShape();
    for (int child = 0; child < shape->GetChildCount(); ++child) {
      b2AABB childBox;
      shape->ComputeAABB(&childBox, b->GetTransform(), child);
      if (first) {
        box = childBox;
        first = false;
      } else {
        box.Combine(childBox);
      }
    }
  }
  return Rect{box.lowerBound.x, box.lowerBound.y, box.upperBound.x - box.lowerBound.x,
              box.upperBound.y - box.lowerBound.y};
}

void PhysicsWorld::setLayersCollide(int a, int b, bool collide) {
  layers_.set(a, b, collide);
  b2World& world = impl_->world;
  b2ContactManager& manager = contactManager(world);
  if (!collide) {
    // Destroying reports the end of every touching contact through EndContact and wakes
    // both bodies, so a ball resting on the other layer starts to fall through.
    for (b2Contact* c = world.GetContactList(); c != nullptr;) {
      b2Contact* next = c->GetNext();
      const int layerA = Impl::record(c->GetFixtureA()).layer;
      const int layerB = Impl::record(c->GetFixtureB()).layer;
      if ((layerA == a && layerB == b) || (layerA == b && layerB == a)) manager.Destroy(c);
      c = next;
    }
    return;
  }
  // The broad phase only pairs proxies that moved, so touching the pair's proxies makes it
  // look again, and finding the contacts now lets them begin in the very next step. A
  // sleeping body would not notice its new contact, so both sides are woken.
  for (auto& entry : impl_->bodies) {
    b2Body* body = entry.second.body;
    if (entry.second.layer != a && entry.second.layer != b) continue;
    for (b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext()) f->Refilter();
    body->SetAwake(true);
  }
  manager.FindNewContacts();
}

void PhysicsWorld::step(float dt) { impl_->world.Step(dt, kVelocityIterations, kPositionIterations); }

std::vector<ContactEvent> PhysicsWorld::takeContacts() { return std::exchange(impl_->contacts, {}); }

}  // namespace engine
