/*
 * Joins the behaviour registrations of the game's areas in one call, and reads and sets the level
 * counter that the running game itself uses.
 */
#include "game/game_behaviours.h"

#include "paddle/paddle.h"
#include "play/ball.h"
#include "services/sound_manager_script.h"
#include "state/level_controller.h"

void registerGameBehaviours(engine::BehaviourRegistry& registry) {
  registerStateBehaviours(registry);
  registerPlayBehaviours(registry);
  registerPaddleBehaviours(registry);
  registerServicesBehaviours(registry);
}

int lastGameLevel() { return LevelController::lastLevel; }

void startAtLevel(int level) { LevelController::numLevel = level; }
int gameLevel() { return LevelController::numLevel; }
