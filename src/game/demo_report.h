// The demo's report: one line per level on standard output (level, game time, score,
// lives), written as the scenes of a game go by.
#pragma once

#include <string>

#include "platform/engine/engine.h"

class DemoReport {
 public:
  // Called after every scene load; true once the game is over or finished.
  bool sceneLoaded(const engine::Engine& engine, const std::string& scene);

 private:
  int playingLevel_ = 1;
};
