#include "game/finished_game.h"

#include "state/data_holder.h"

bool isFinishingScene(const std::string& scene) { return scene == "GameOver" || scene == "GameFinished"; }

std::optional<std::int64_t> finishedGameScore(const engine::Engine& engine) {
  if (!isFinishingScene(engine.currentScene())) return std::nullopt;
  return DataHolder::getInstance().totalScore;
}

std::int64_t gameScore() { return DataHolder::getInstance().totalScore; }
