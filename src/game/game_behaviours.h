// The game as the app starts it: the one list of its behaviours, and its levels.
#pragma once

#include "platform/engine/registry.h"

void registerGameBehaviours(engine::BehaviourRegistry& registry);

// The number of the last level, and where the next game starts (1 by default).
int lastGameLevel();
void startAtLevel(int level);
// The level being played, or the one the next game starts at.
int gameLevel();
