// The engine's table of live objects: slots with generations, and the creation order
// that lookups follow.
#pragma once

#include <memory>
#include <vector>

#include "platform/engine/game_object.h"

namespace engine {

class ObjectTable {
 public:
  GameObject* find(ObjectId id) const {
    if (id.slot == 0 || id.slot >= slots_.size()) return nullptr;
    const Slot& s = slots_[id.slot];
    return s.generation == id.generation ? s.object.get() : nullptr;
  }
  ObjectId insert(std::unique_ptr<GameObject> object);
  std::unique_ptr<GameObject> remove(ObjectId id);
  // Live objects in creation order.
  const std::vector<ObjectId>& ordered() const { return ordered_; }
  // Counts every change to which objects live or are active: an object inserted or
  // removed here, or switched on or off (the engine says so).
  std::uint64_t version() const { return version_; }
  void activityChanged() { ++version_; }

 private:
  struct Slot {
    std::uint32_t generation = 0;
    std::unique_ptr<GameObject> object;
  };
  std::vector<Slot> slots_{1};  // slot 0 stays empty
  std::vector<std::uint32_t> freeSlots_;
  std::vector<ObjectId> ordered_;
  std::uint64_t version_ = 0;
};

}  // namespace engine
