#include "state/saved_run.h"

#include <array>
#include <string>

#include "play/level_layouts.h"
#include "play/obstacle.h"
#include "state/data_holder.h"
#include "state/level_controller.h"

namespace {
constexpr const char* kRunLevelKey = "runLevel";
constexpr const char* kRunScoreKey = "runScore";
constexpr const char* kRunLivesKey = "runLives";
constexpr std::array<const char*, 3> kRunKeys{kRunLevelKey, kRunScoreKey, kRunLivesKey};

// What a game can hold at the start of `level`. The score: every brick of the levels
// before it (the through and fire balls break steel too). The lives: the first ones and
// every extra life of the levels before it, since a brick, once broken, stays broken.
std::int64_t mostScoreAt(int level) {
  std::int64_t bricks = 0;
  for (int earlier = 1; earlier < level; ++earlier)
    for (int c = -kLayoutColumns / 2; c <= kLayoutColumns / 2; ++c)
      for (int r = 0; r < kLayoutRows; ++r) bricks += layoutCell(earlier, c, r) != '.';
  return bricks * kBrickScore;
}

std::int32_t mostLivesAt(int level) { return SavedRun{}.lives + powerup::kEachPerLevel * (level - 1); }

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
    else if (run.lives < 1 || run.lives > mostLivesAt(run.level))
      fault = std::to_string(run.lives) + " lives at level " + std::to_string(run.level) + " (no game has more than " +
              std::to_string(mostLivesAt(run.level)) + ")";
    else if (run.score < 0 || run.score % kBrickScore != 0 || run.score > mostScoreAt(run.level))
      fault = "a score of " + std::to_string(run.score) + " at level " + std::to_string(run.level) +
              " (a multiple of " + std::to_string(kBrickScore) + " up to " + std::to_string(mostScoreAt(run.level)) +
              ")";
  }
  if (!fault.empty()) {
    log.warning("settings file " + settings.path() + ": the saved run is ignored: " + fault);
    return std::nullopt;
  }
  return run;
}
