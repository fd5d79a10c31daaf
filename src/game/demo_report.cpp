/*
 * Turns scene loads into progress lines: loading the playing scene only notes its level, and the
 * scene that ends the level prints it.
 */
#include "game/demo_report.h"

#include <cstdio>

#include "state/data_holder.h"
#include "state/level_controller.h"

bool DemoReport::sceneLoaded(const engine::Engine& engine, const std::string& scene) {
  const DataHolder& d = DataHolder::getInstance();
  auto line = [&](const char* what, int level, int lives) {
    std::printf("level %2d  %-9s  t=%7.1fs  score=%6lld  lives=%d\n", level, what, engine.time(),
                static_cast<long long>(d.totalScore), lives);
    // Flushed so that each line shows at once, even through a pipe.
    std::fflush(stdout);
  };
  // LevelUp loads with the counter already moved on: at 3, level 2 was cleared.
  if (scene == "SampleScene")
    playingLevel_ = LevelController::numLevel;
  else if (scene == "LevelUp")
    line("cleared", LevelController::numLevel - 1, d.lives);
  else if (scene == "GameFinished")
    line("finished", LevelController::numLevel, d.lives);
  else if (scene == "GameOver")
    line("game over", playingLevel_, 0);  // lives are already back to 3 for the next game
  return scene == "GameOver" || scene == "GameFinished";
}
