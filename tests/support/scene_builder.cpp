/*
 * Sets up an engine on a temporary folder and spawns objects into it for tests. The constructor
 * makes the folder first because the engine's settings path lies inside it, and body and spawn
 * then both go through the engine's own spawn with z at 0.
 */
#include "support/scene_builder.h"

#include <stdlib.h>

#include <stdexcept>

#include "platform/assets/scene_loader.h"

namespace testing_support {

namespace fs = std::filesystem;

SceneBuilder::SceneBuilder(Setup setup) {
  std::string pattern = (fs::temp_directory_path() / "brickfall-scene-XXXXXX").string();
  // mkdtemp rewrites the X's in place, so pattern holds the real folder name afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
  folder_ = pattern;
  if (setup.registers) setup.registers(registry_);
  engine::EngineConfig config;
  config.settingsPath = settingsPath();
  config.seed = setup.seed;
  engine_ = std::make_unique<engine::Engine>(config, std::make_unique<engine::SceneLoader>(setup.assetsDir, registry_));
  engine_->log().setEchoToStderr(false);
}

SceneBuilder::~SceneBuilder() {
  // The engine goes before the folder that holds its settings; the error_code overload keeps a
  // failed removal from throwing.
  engine_.reset();
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

engine::GameObject& SceneBuilder::body(const engine::BodyDef& body, const engine::ColliderDef& collider) {
  engine::Template made{"built", std::make_unique<engine::GameObject>()};
  made.prototype->addRigidBody().def = body;
  made.prototype->addBoxCollider().def = collider;
  return *engine_->spawn(made, {body.position.x, body.position.y, 0.0f});
}

engine::GameObject& SceneBuilder::spawn(const std::string& name, engine::Vec2 position) {
  // The lookup result is dereferenced directly, so `name` must be a template the engine knows.
  return *engine_->spawn(*engine_->findTemplate(name), {position.x, position.y, 0.0f});
}

}  // namespace testing_support
