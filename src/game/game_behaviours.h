// The one list of the game's behaviours: every folder's registration, in one call.
#pragma once

#include "platform/engine/registry.h"

void registerGameBehaviours(engine::BehaviourRegistry& registry);
