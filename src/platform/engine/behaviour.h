// The base of every game behaviour: the entry points the engine calls, in the order
// the frame loop runs them (see DESIGN.md, "Frame order").
#pragma once

#include <array>
#include <string>
#include <type_traits>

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

// What the engine knows of a behaviour's class without run-time type information: one
// of these per class (its address names the class), and which of the per-frame and
// per-step routines the class has of its own, so the loop calls no empty ones.
struct BehaviourClass {
  bool frames = true;
  bool steps = true;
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
  friend class BehaviourRegistry;
  static constexpr BehaviourClass kAnyClass{};
  GameObject* owner_ = nullptr;
  const BehaviourType* type_ = nullptr;
  const BehaviourClass* class_ = &kAnyClass;  // set by the registry that made it
};

template <class T>
const BehaviourClass* behaviourClassOf() {
  static constexpr BehaviourClass kClass{!std::is_same_v<decltype(&T::onFrame), void (Behaviour::*)()>,
                                         !std::is_same_v<decltype(&T::onStep), void (Behaviour::*)()>};
  return &kClass;
}

}  // namespace engine
