// A game engine with every behaviour registered and a scene loaded, stepped frame by
// frame from the test: for checks that need to reach into objects (a contact at an
// exact point, a brick at an exact distance).
#pragma once

#include <memory>
#include <string>

#include "platform/engine/engine.h"
#include "play/ball.h"
#include "play/obstacle.h"
#include "support/scene_builder.h"

namespace testing_support {

class GameFixture {
 public:
  // Loads `scene` (SampleScene by default) with a fresh process state and seed 1.
  explicit GameFixture(const std::string& scene = "SampleScene", std::uint64_t seed = 1);

  engine::Engine& engine() { return scene_.engine(); }
  void frame(const engine::InputEvents& events = {}, double dt = 0.02) { engine().frame(dt, events); }
  void frames(int n, double dt = 0.02) {
    for (int i = 0; i < n; ++i) frame({}, dt);
  }

  engine::GameObject& ball();
  Ball& ballBehaviour() { return *ball().behaviour<Ball>(); }
  engine::GameObject* paddle() { return engine().findTagged("paddle"); }
  std::vector<engine::GameObject*> bricks() { return engine().allTagged("obstacle"); }
  // Removes every brick now, so a test can place its own.
  void clearBricks();
  // A brick from a template at (x, y).
  engine::GameObject& placeBrick(const std::string& templateName, float x, float y, int index);
  const std::vector<std::string>& soundsPlayed() const { return audio_.played(); }
  std::string settingsPath() const { return scene_.settingsPath(); }

 private:
  engine::SilentAudio audio_{/*remembers=*/true};
  SceneBuilder scene_;
};

}  // namespace testing_support
