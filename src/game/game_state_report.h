// The game's part of the trace's state event: every field of the game state, the
// level counters, the ball, the standing bricks and the paddle.
#pragma once

#include <nlohmann/json.hpp>

#include "platform/engine/engine.h"

void reportGameState(engine::Engine& engine, nlohmann::ordered_json& event);
