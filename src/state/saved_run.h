// The run kept on the device, so a quit game can be taken up again: saved whenever a
// level starts after a level-up, cleared at game over, at the end of the game and by a
// new game. It lives in the settings store as three whole numbers written together in
// one save ("runLevel", "runScore", "runLives"), so the file always holds a whole run or
// none.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/core/log.h"
#include "platform/engine/settings.h"

struct SavedRun {
  std::int32_t level = 1;
  std::int64_t score = 0;
  // Also the continue count: the "x N" the Continue interlude shows is the lives left.
  std::int32_t lives = 3;
};

// The run as it stands at the start of a level.
SavedRun currentRun();
void saveRun(engine::SettingsStore& settings, const SavedRun& run);
void clearSavedRun(engine::SettingsStore& settings);
// The saved run, if there is one. One that does not read (an entry missing or not a
// whole number, a level outside 1 to the last) or that no game can reach (lives below 1
// or above the first ones and every extra life before its level, a score that is not a
// whole number of bricks or above every brick before its level) is ignored with one
// warning naming what is wrong.
std::optional<SavedRun> readSavedRun(const engine::SettingsStore& settings, engine::Log& log);
