#include "state/saved_run.h"

#include <array>
#include <string>

#include "state/data_holder.h"
#include "state/level_controller.h"

namespace {
constexpr const char* kRunLevelKey = "runLevel";
constexpr const char* kRunScoreKey = "runScore";
constexpr const char* kRunLivesKey = "runLives";
constexpr std::array<const char*, 3> kRunKeys{kRunLevelKey, kRunScoreKey, kRunLivesKey};
}  // namespace

SavedRun currentRun() {
  const DataHolder& data = DataHolder::getInstance();
  return {LevelController::numLevel, data.totalScore, data.lives};
}

void saveRun(engine::SettingsStore& settings, const SavedRun& run) {
  // At a level start the score is at most the bricks of the levels before it, under
  // 400 000 points: far inside the store's range.
  settings.setInts({{kRunLevelKey, run.level}, {kRunScoreKey, static_cast<int>(run.score)}, {kRunLivesKey, run.lives}});
}

void clearSavedRun(engine::SettingsStore& settings) { settings.erase({kRunLevelKey, kRunScoreKey, kRunLivesKey}); }

std::optional<SavedRun> readSavedRun(const engine::SettingsStore& settings, engine::Log& log) {
  int missing = 0;
  std::string fault;
  for (const char* key : kRunKeys) {
    const engine::SettingKind kind = settings.kind(key);
    if (kind == engine::SettingKind::Absent) {
      ++missing;
      if (fault.empty()) fault = std::string("'") + key + "' is missing";
    } else if (kind != engine::SettingKind::Number && fault.empty()) {
      fault = std::string("'") + key + "' is not a whole number";
    }
  }
  if (missing == static_cast<int>(kRunKeys.size())) return std::nullopt;  // no run saved
  SavedRun run;
  if (fault.empty()) {
    run = {*settings.getInt(kRunLevelKey), *settings.getInt(kRunScoreKey), *settings.getInt(kRunLivesKey)};
    if (run.level < 1 || run.level > LevelController::lastLevel)
      fault =
          "level " + std::to_string(run.level) + " is not one of 1 to " + std::to_string(LevelController::lastLevel);
    else if (run.lives < 1)
      fault = std::to_string(run.lives) + " lives";
    else if (run.score < 0)
      fault = "a score of " + std::to_string(run.score);
  }
  if (!fault.empty()) {
    log.warning("settings file " + settings.path() + ": the saved run is ignored: " + fault);
    return std::nullopt;
  }
  return run;
}
