// Moves the player through the scenes: polls the game state's signals every frame,
// saves the bricks across a lost ball, times the interludes, resets the game after
// the last life and keeps the HUD labels up to date. One lives in every scene that
// needs the flow; the level counters are class-level and last the whole process.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/ads/ads_client.h"
#include "platform/engine/behaviour.h"
#include "platform/engine/registry.h"
#include "state/saved_run.h"

class LevelController : public engine::Behaviour {
 public:
  static std::int32_t numLevel;
  static std::int32_t lastLevel;
  // Where a new game starts: 1, unless the command line picked another level.
  static std::int32_t firstLevel;

  engine::ObjectRef levelText;
  engine::ObjectRef continueText;
  engine::ObjectRef livesNumberText;
  engine::ObjectRef scoreAmountText;
  // The menu's button that takes up a saved run; shown only while there is one.
  engine::ObjectRef resumeButton;
  // Played when the scene starts (the level-cleared, game-over and finished jingles).
  engine::AudioClip startSound;
  ads::AdRequest request;
  float timer = 0.0f;

  void onCreate() override;
  void onFirstFrame() override;
  void onFrame() override;

  void onContinueClick();
  void onQuitClick();
  // A new game at the first level with 3 lives and no score; the saved run is dropped.
  void onNewGameClick();
  // Takes up the saved run at the start of its level, as if the player had just got there.
  void onResumeClick();
  // The interstitial was closed: reload it and go on to the level-up interlude.
  void HandleOnAdClosed(ads::InterstitialAd* sender, const ads::AdEventArgs& args);

  static void fields(engine::FieldList<LevelController>& f);
  static void methods(engine::MethodList<LevelController>& m);

 private:
  void saveBricksForContinue();
  void destroyRemainingBricks();
  void startRun(const SavedRun& run);

  std::optional<SavedRun> offeredRun_;  // the saved run the resume button takes up
};

void registerStateBehaviours(engine::BehaviourRegistry& registry);
