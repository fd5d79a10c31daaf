/*
 * Implements scene objects, the slot table that owns them and the handles that look them up. A
 * detached object answers from its own fields; one with a simulated body reads position and
 * rotation back from physics. Setters store the new value first and then tell the engine, if the
 * object has one. Handles stay valid only while their slot keeps the same generation, so code can
 * hold them across removals.
 */
#include "platform/engine/game_object.h"

#include <cmath>

#include "platform/engine/engine.h"
#include "platform/engine/object_table.h"

namespace engine {

// The raw pointer is followed only after the weak pointer reports the table alive, which saves
// taking a shared lock on every lookup.
GameObject* ObjectRef::get() const { return table_.expired() ? nullptr : tableSeen_->find(id_); }

// Reuses the slot freed last, or grows the table. Raising the generation makes old handles miss:
// after {3, 1} is removed, the next object there becomes {3, 2}, and find({3, 1}) gives null. The
// id goes to the end of ordered_ whatever its slot, which keeps creation order.
ObjectId ObjectTable::insert(std::unique_ptr<GameObject> object) {
  std::uint32_t slot;
  if (!freeSlots_.empty()) {
    slot = freeSlots_.back();
    freeSlots_.pop_back();
  } else {
    slot = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  Slot& s = slots_[slot];
  ++s.generation;
  ++version_;
  s.object = std::move(object);
  const ObjectId id{slot, s.generation};
  ordered_.push_back(id);
  return id;
}

// Hands ownership to the caller. A stale id returns null before anything changes, so a slot cannot
// enter freeSlots_ twice. The generation stays as it is until reuse; the emptied pointer already
// makes find() return null.
std::unique_ptr<GameObject> ObjectTable::remove(ObjectId id) {
  if (!find(id)) return nullptr;
  ++version_;
  std::erase(ordered_, id);
  freeSlots_.push_back(id.slot);
  return std::move(slots_[id.slot].object);
}

Engine& Behaviour::engine() const { return owner_->engine(); }

void GameObject::setActive(bool active) {
  if (active == active_) return;
  if (engine_)
    engine_->activate(*this, active);
  else
    active_ = active;
}

// The body is flat, so it supplies x and y while z still comes from position_.
Vec3 GameObject::position() const {
  if (body_ && body_->id_) {
    const Vec2 p = body_->world_->position(body_->id_);
    return {p.x, p.y, position_.z};
  }
  return position_;
}

void GameObject::setPosition(Vec3 position) {
  position_ = position;
  stepStart_.reset();
  if (engine_) engine_->moveBody(*this);
}

void GameObject::setScale(Vec3 scale) {
  scale_ = scale;
  stepStart_.reset();
  if (engine_) engine_->rescale(*this);
}

float GameObject::rotationDegrees() const {
  // The factor is 180 / pi: a quarter turn of 1.5708 radians gives 90 degrees.
  if (body_ && body_->id_) return body_->world_->angleRadians(body_->id_) * 57.2957795f;
  return rotationDegrees_;
}

Collider* GameObject::boxCollider() {
  for (auto& c : colliders_)
    if (c->def.shape == ShapeKind::Box) return c.get();
  return nullptr;
}

RigidBody& GameObject::addRigidBody() {
  if (!body_) {
    body_ = std::make_unique<RigidBody>();
    body_->def.type = BodyType::Dynamic;
    body_->def.position = position_.xy();
    if (engine_) engine_->rescale(*this);
  }
  return *body_;
}

Collider& GameObject::addBoxCollider() {
  if (Collider* box = boxCollider()) return *box;
  colliders_.push_back(std::make_unique<Collider>());
  // The sprite's size goes in unscaled, since colliderBounds() multiplies by the scale itself.
  if (sprite_ && sprite_->sprite) colliders_.back()->def.size = sprite_->sprite->worldSize();
  if (engine_) engine_->rescale(*this);
  return *colliders_.back();
}

std::optional<Rect> GameObject::colliderBounds(const Collider& collider) const {
  const Vec3 p = position();
  const float sx = std::fabs(scale_.x), sy = std::fabs(scale_.y);
  const ColliderDef& d = collider.def;
  // The offset keeps the sign of the scale, so a mirrored object mirrors its collider, while sizes
  // use the absolute scale. With scale.x -2, offset 0.5 and width 1, the box runs from p.x - 2 to
  // p.x.
  const Vec2 centre{p.x + d.offset.x * scale_.x, p.y + d.offset.y * scale_.y};
  const Vec2 half = d.shape == ShapeKind::Box ? Vec2{d.size.x * sx * 0.5f, d.size.y * sy * 0.5f}
                                              : Vec2{d.radius * std::max(sx, sy), d.radius * std::max(sx, sy)};
  return Rect{centre.x - half.x, centre.y - half.y, half.x * 2.0f, half.y * 2.0f};
}

std::optional<Rect> GameObject::drawnBounds() const {
  if (!sprite_ || !sprite_->sprite) return std::nullopt;
  const Vec3 p = position();
  const Vec2 size = sprite_->sprite->worldSize();
  const float w = size.x * std::fabs(scale_.x), h = size.y * std::fabs(scale_.y);
  return Rect{p.x - w * 0.5f, p.y - h * 0.5f, w, h};
}

Vec2 RigidBody::velocity() const { return id_ ? world_->velocity(id_) : def.velocity; }
void RigidBody::setVelocity(Vec2 v) {
  if (id_)
    world_->setVelocity(id_, v);
  else
    def.velocity = v;
}
void RigidBody::addImpulse(Vec2 impulse) {
  // Needs a simulated body; unlike a velocity, an impulse is not kept for later.
  if (id_) world_->applyImpulse(id_, impulse);
}
void RigidBody::setContinuous(bool continuous) {
  def.continuous = continuous;
  if (id_) world_->setContinuous(id_, continuous);
}
float RigidBody::mass() const { return id_ ? world_->mass(id_) : def.mass; }

void AudioSource::play(const AudioClip& clip) {
  if (engine_) engine_->play(clip, volume);
}

}  // namespace engine

namespace engine {

namespace {
template <class T>
std::unique_ptr<T> copyOf(const std::unique_ptr<T>& p) {
  return p ? std::make_unique<T>(*p) : nullptr;
}
}  // namespace

// Copies go through position() and rotationDegrees() to catch where a simulated body is now. Only
// the body's definition and the audio volume are taken, and engine_ and ref_ keep their defaults,
// so the copy shares no engine or physics state.
std::unique_ptr<GameObject> GameObject::clone() const {
  auto copy = std::make_unique<GameObject>();
  copy->name_ = name_;
  copy->tag_ = tag_;
  copy->layer_ = layer_;
  copy->active_ = active_;
  copy->whilePaused_ = whilePaused_;
  copy->position_ = position();
  copy->scale_ = scale_;
  copy->rotationDegrees_ = rotationDegrees();
  copy->sprite_ = copyOf(sprite_);
  if (body_) {
    copy->body_ = std::make_unique<RigidBody>();
    copy->body_->def = body_->def;
  }
  for (auto& c : colliders_) copy->colliders_.push_back(std::make_unique<Collider>(*c));
  if (audio_) {
    copy->audio_ = std::make_unique<AudioSource>();
    copy->audio_->volume = audio_->volume;
  }
  copy->label_ = copyOf(label_);
  copy->button_ = copyOf(button_);
  copy->particles_ = copyOf(particles_);
  for (auto& b : behaviours_) {
    // The registered type copies the behaviour as its real class; owner_ must then be set to the
    // new object.
    auto behaviourCopy = b->type_->clone(*b);
    behaviourCopy->owner_ = copy.get();
    behaviourCopy->type_ = b->type_;
    copy->behaviours_.push_back(std::move(behaviourCopy));
  }
  return copy;
}

}  // namespace engine
