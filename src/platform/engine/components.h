// The components a game object can carry. Each object has at most one of each kind
// except colliders; the set is fixed because the game needs no more.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/draw_list.h"
#include "platform/core/math.h"
#include "platform/engine/object_ref.h"
#include "platform/physics/physics_world.h"

namespace engine {

class Engine;
class GameObject;

// A picture with its size in the world: pixel size divided by pixels per unit.
struct Sprite {
  std::string name;
  int widthPx = 0;
  int heightPx = 0;
  float pixelsPerUnit = 100.0f;
  Vec2 worldSize() const { return {widthPx / pixelsPerUnit, heightPx / pixelsPerUnit}; }
};
using SpriteRef = std::shared_ptr<const Sprite>;

struct SpriteRenderer {
  SpriteRef sprite;
  bool enabled = true;
  int sortingOrder = 0;
  Color color;
};

// A rigid body: its definition comes from the scene, its Box2D body exists while
// the object is live in the world.
class RigidBody {
 public:
  BodyDef def;

  Vec2 velocity() const;
  void setVelocity(Vec2 v);
  void addImpulse(Vec2 impulse);
  void setContinuous(bool continuous);
  float mass() const;

 private:
  friend class Engine;
  friend class GameObject;
  PhysicsWorld* world_ = nullptr;
  BodyId id_;
};

// A collider as the scene describes it, before the object's scale is applied.
struct Collider {
  ColliderDef def;
};

struct AudioClip {
  std::string name;
  bool valid() const { return !name.empty(); }
};

class AudioSource {
 public:
  float volume = 1.0f;
  // Plays the clip to its end, mixing with whatever this source already plays, as
  // every one-shot does: through the engine, which respects the sound switch.
  void play(const AudioClip& clip);

 private:
  friend class Engine;
  Engine* engine_ = nullptr;  // set while its object is in the world
};

// A line of UI text in screen space (logical pixels).
struct TextLabel {
  std::string text;
  Vec2 position;
  float size = 40.0f;
  TextAlign align = TextAlign::Center;
  Color color;
};

// A tappable UI rectangle in screen space that calls a behaviour's method by name.
struct Button {
  Rect rect;
  // Where a tap presses it: the drawn rect, or a larger area around it so a small button
  // still takes a thumb (the scene's "hitRect").
  Rect hitRect;
  std::string text;
  float textSize = 44.0f;
  Color textColor;
  SpriteRef panel;  // drawn under the text; a plain rounded panel when absent
  Color panelColor{40, 120, 220, 255};
  ObjectRef target;
  std::string behaviour;
  std::string method;
  // Keys that press it wherever the pointer is ("back" stands for Escape, a phone's
  // Back key and a controller's B).
  std::vector<std::string> keys;
  // Whether the arrow keys and Tab stop on it (a HUD button reached by its keys does not).
  bool focusable = true;
  // Whether it is drawn. One that is not still takes its taps, so that a run plays alike
  // on a platform that shows it and on one that does not (a replay checked elsewhere).
  bool drawn = true;
  AudioClip pressSound;  // played when the button fires; none when unnamed
  bool pressed = false;  // the pointer went down on it and is still held
};

// A one-off burst of particles that removes its object once every particle has faded.
struct ParticleBurst {
  int count = 12;
  float speed = 3.0f;
  float lifetime = 0.5f;
  float size = 0.12f;  // world units
  Color color;
  SpriteRef sprite;
  float gravity = 0.0f;

  struct Particle {
    Vec2 position;
    Vec2 velocity;
  };
  std::vector<Particle> particles;  // filled when the burst starts
  float age = 0.0f;
  bool started = false;
};

}  // namespace engine
