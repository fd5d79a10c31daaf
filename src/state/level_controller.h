// Moves the player through the scenes: polls the game state's signals every frame,
// saves the bricks across a lost ball, times the interludes, resets the game after
// the last life and keeps the HUD labels up to date. One lives in every scene that
// needs the flow; the level counters are class-level and last the whole process.
#pragma once

#include <cstdint>

#include "platform/ads/ads_client.h"
#include "platform/engine/behaviour.h"
#include "platform/engine/registry.h"

class LevelController : public engine::Behaviour {
 public:
  static std::int32_t numLevel;
  static std::int32_t lastLevel;

  engine::ObjectRef levelText;
  engine::ObjectRef continueText;
  engine::ObjectRef livesNumberText;
  engine::ObjectRef scoreAmountText;
  // The HUD's "LEVEL N", the level being played.
  engine::ObjectRef levelNumberText;
  ads::AdRequest request;
  float timer = 0.0f;

  void onFirstFrame() override;
  void onFrame() override;

  void onContinueClick();
  void onQuitClick();
  // The interstitial was closed: reload it and go on to the level-up interlude.
  void HandleOnAdClosed(ads::InterstitialAd* sender, const ads::AdEventArgs& args);

  // The player leaves a game for the menu: the game-over reset, without its scene.
  static void abandonGame(engine::Engine& engine);

  static void fields(engine::FieldList<LevelController>& f);
  static void methods(engine::MethodList<LevelController>& m);

 private:
  void saveBricksForContinue();
  static void destroyRemainingBricks(engine::Engine& engine);
};

void registerStateBehaviours(engine::BehaviourRegistry& registry);
