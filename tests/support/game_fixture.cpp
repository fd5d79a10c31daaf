/*
 * Starts a scene for a test and swaps its bricks for hand-placed ones.
 */
#include "support/game_fixture.h"

#include "game/game_behaviours.h"
#include "support/game_harness.h"

namespace testing_support {

// The comma operator resets the process state before scene_ is built.
GameFixture::GameFixture(const std::string& scene, std::uint64_t seed)
    : scene_((resetProcessState(), SceneBuilder::Setup{gameAssetsDir(), registerGameBehaviours, seed})) {
  engine().setAudioOutput(&audio_);
  engine().startScene(scene);
}

engine::GameObject& GameFixture::ball() { return *engine().findTagged("ball"); }

void GameFixture::clearBricks() {
  for (engine::GameObject* brick : bricks()) engine().destroy(*brick);
  ballBehaviour().obstaclesIndexes.clear();
  // A zero-length frame lets the removal take effect without advancing game time.
  frame({}, 0.0);
}

engine::GameObject& GameFixture::placeBrick(const std::string& templateName, float x, float y, int index) {
  // Written to the shared template before spawning, so the index stays there for later spawns.
  engine().findTemplate(templateName)->prototype->behaviour<Obstacle>()->index = index;
  return scene_.spawn(templateName, {x, y});
}

}  // namespace testing_support
