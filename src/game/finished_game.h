// When a game has finished: its last life lost ("GameOver") or its last level cleared
// ("GameFinished"). The total score holds that game's score until the next one starts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/engine/engine.h"

bool isFinishingScene(const std::string& scene);

// The score of the game that has just finished, while the run stands in its finishing
// scene; none during a game.
std::optional<std::int64_t> finishedGameScore(const engine::Engine& engine);
// The score of the game being played or last finished.
std::int64_t gameScore();
