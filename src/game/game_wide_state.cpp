/*
 * Holds one game's process-wide state while another plays, by exchanging each member with its live
 * counterpart; a second exchange puts both back.
 */
#include "game/game_wide_state.h"

#include <utility>

#include "services/sound_manager_script.h"
#include "state/daily_run.h"
#include "state/data_holder.h"
#include "state/level_controller.h"

GameWideState::GameWideState() : numLevel_(1), dailyLevel_(1), dailySeed_(0) {}
// Defined here because destroying holder_ needs the complete DataHolder, which the header only
// declares.
GameWideState::~GameWideState() = default;
GameWideState::GameWideState(GameWideState&&) noexcept = default;
GameWideState& GameWideState::operator=(GameWideState&&) noexcept = default;

// A process-wide field left out here would be shared by both games.
void GameWideState::swapWithGame() {
  DataHolder::swapInstance(holder_);
  std::swap(numLevel_, LevelController::numLevel);
  std::swap(dailyDate_, DailyRun::date);
  std::swap(dailyLevel_, DailyRun::level);
  std::swap(dailySeed_, DailyRun::seed);
  std::swap(breakSound_, SoundManagerScript::breakSound);
  std::swap(audioSrc_, SoundManagerScript::audioSrc);
}
