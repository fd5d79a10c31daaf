// The base of every game behaviour: the entry points the engine calls, in the order
// the frame loop runs them (see DESIGN.md, "Frame order").
#pragma once

#include <array>
#include <string>

#include "platform/core/math.h"
#include "platform/engine/object_ref.h"

namespace engine {

class Engine;
class GameObject;
struct BehaviourType;

// What a contact callback receives: the other object and, for a beginning
// contact, the contact points in world space.
struct Contact {
  GameObject* other = nullptr;  // alive at least until the end of the frame
  int pointCount = 0;
  std::array<Vec2, 2> points{};
};

class Behaviour {
 public:
  virtual ~Behaviour() = default;

  virtual void onCreate() {}      // inside spawn or scene load, before any frame
  virtual void onFirstFrame() {}  // before the object's first step or frame routine
  virtual void onFrame() {}       // once per frame
  virtual void onStep() {}        // once per physics step, before the physics moves
  virtual void onContactBegin(const Contact&) {}
  virtual void onContactEnd(const Contact&) {}
  virtual void onDeactivate() {}  // deactivation, destruction, scene unload
  virtual void onQuit() {}        // the run ends: before every object is deactivated

  GameObject& object() const { return *owner_; }
  Engine& engine() const;
  const BehaviourType& type() const { return *type_; }

 private:
  friend class Engine;
  friend class GameObject;
  friend class ObjectParser;
  GameObject* owner_ = nullptr;
  const BehaviourType* type_ = nullptr;
};

}  // namespace engine
