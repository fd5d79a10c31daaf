#include "support/game_fixture.h"

#include "game/game_behaviours.h"
#include "platform/assets/scene_loader.h"
#include "support/game_harness.h"

namespace testing_support {

GameFixture::GameFixture(const std::string& scene, std::uint64_t seed) {
  resetProcessState();
  settingsPath_ = scratchDir() + "/settings.json";
  engine::EngineConfig config;
  config.settingsPath = settingsPath_;
  config.seed = seed;
  registerGameBehaviours(registry_);
  engine_ = std::make_unique<engine::Engine>(config, std::make_unique<engine::SceneLoader>(gameAssetsDir(), registry_));
  engine_->log().setEchoToStderr(false);
  engine_->setAudioOutput(&audio_);
  engine_->startScene(scene);
}

engine::GameObject& GameFixture::ball() { return *engine_->findTagged("ball"); }

void GameFixture::clearBricks() {
  for (engine::GameObject* brick : bricks()) engine_->destroy(*brick);
  ballBehaviour().obstaclesIndexes.clear();
  frame({}, 0.0);
}

engine::GameObject& GameFixture::placeBrick(const std::string& templateName, float x, float y, int index) {
  engine::Template* source = engine_->findTemplate(templateName);
  source->prototype->behaviour<Obstacle>()->index = index;
  return *engine_->spawn(*source, {x, y, 0.0f});
}

}  // namespace testing_support
