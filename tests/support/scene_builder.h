// An engine for a test or a benchmark, and the objects it needs built in code. The
// engine runs on a folder of assets (the game's, say) with the behaviours `registers`
// adds, its own temporary settings file and a quiet log; objects are plain bodies or
// copies of the folder's templates, spawned as the game spawns any object.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/engine/engine.h"
#include "support/bodies.h"

namespace testing_support {

class SceneBuilder {
 public:
  struct Setup {
    std::string assetsDir;
    std::function<void(engine::BehaviourRegistry&)> registers;
    std::optional<std::uint64_t> seed = 1;
  };
  explicit SceneBuilder(Setup setup);
  ~SceneBuilder();
  SceneBuilder(const SceneBuilder&) = delete;
  SceneBuilder& operator=(const SceneBuilder&) = delete;

  engine::Engine& engine() { return *engine_; }
  std::string settingsPath() const { return (folder_ / "settings.json").string(); }

  // A body with one collider (its def's position is where it goes).
  engine::GameObject& body(const engine::BodyDef& body, const engine::ColliderDef& collider);
  // A copy of the template called `name` at `position`.
  engine::GameObject& spawn(const std::string& name, engine::Vec2 position);

 private:
  std::filesystem::path folder_;
  engine::BehaviourRegistry registry_;
  std::unique_ptr<engine::Engine> engine_;
};

}  // namespace testing_support
