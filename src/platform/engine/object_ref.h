// Handles to game objects: a slot id and a generation. A handle reports absent once
// its object is gone (destroyed, its scene unloaded, or its engine shut down), so a
// stale reference held by a behaviour or a class-level field is skipped, never followed.
#pragma once

#include <cstdint>
#include <memory>

namespace engine {

class GameObject;
class ObjectTable;

struct ObjectId {
  std::uint32_t slot = 0;  // 0 is never a live object
  std::uint32_t generation = 0;
  friend bool operator==(ObjectId, ObjectId) = default;
  std::uint64_t packed() const { return (std::uint64_t{generation} << 32) | slot; }
  static ObjectId unpack(std::uint64_t v) {
    return {static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32)};
  }
};

class ObjectRef {
 public:
  ObjectRef() = default;
  ObjectRef(const std::shared_ptr<ObjectTable>& table, ObjectId id) : table_(table), tableSeen_(table.get()), id_(id) {}

  // The object, or null once it is gone.
  GameObject* get() const;
  explicit operator bool() const { return get() != nullptr; }
  ObjectId id() const { return id_; }
  friend bool operator==(const ObjectRef& a, const ObjectRef& b) { return a.id_ == b.id_; }

 private:
  // The table while it lives: handles are followed only on the engine's thread, where
  // nothing can end the table between seeing it alive and looking in it.
  std::weak_ptr<ObjectTable> table_;
  ObjectTable* tableSeen_ = nullptr;
  ObjectId id_;
};

}  // namespace engine
