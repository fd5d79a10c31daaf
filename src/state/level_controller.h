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

  engine::ObjectRef levelText;
  engine::ObjectRef continueText;
  engine::ObjectRef livesNumberText;
  engine::ObjectRef scoreAmountText;
  // The HUD's "LEVEL N", the level being played.
  engine::ObjectRef levelNumberText;
  // The menu's button that takes up a saved run; shown only while there is one.
  engine::ObjectRef resumeButton;
  // The menu's Quit; hidden where the program cannot end (a web page).
  engine::ObjectRef quitButton;
  // The menu's line of today's daily run: its date and the player's best today.
  engine::ObjectRef dailyText;
  // The end screens' Share, shown after a daily game.
  engine::ObjectRef shareButton;
  // Played when the scene starts (the level-cleared, game-over and finished jingles).
  engine::AudioClip startSound;
  ads::AdRequest request;
  float timer = 0.0f;

  void onCreate() override;
  void onFirstFrame() override;
  void onFrame() override;

  void onContinueClick();
  void onQuitClick();
  // The menu's Play: the saved run is dropped and a new game starts. The menu comes up
  // only at the start or after a game was left (abandonGame), so the game is new already.
  void onNewGameClick();
  // Takes up the saved run at the start of its level, as if the player had just got there.
  void onResumeClick();
  // The menu's Daily: a new game on today's daily seed. After a daily game the end
  // screens' Play again starts another attempt at the same day's run.
  void onDailyClick();
  // Hands the daily game's result to the device's share target (the clipboard, a
  // phone's share sheet).
  void onShareClick();
  // The interstitial was closed: reload it and go on to the level-up interlude.
  void HandleOnAdClosed(ads::InterstitialAd* sender, const ads::AdEventArgs& args);

  // The player leaves a game for the menu: the game-over reset, without its scene.
  static void abandonGame(engine::Engine& engine);
  // The game left for the menu stays to be taken up from the start of its level, as
  // after a quit: a level reached through the level-up was saved as it began; any other
  // began as a new game does.
  static void keepGameToResume(engine::Engine& engine);

  static void fields(engine::FieldList<LevelController>& f);
  static void methods(engine::MethodList<LevelController>& m);

 private:
  void saveBricksForContinue();
  static void destroyRemainingBricks(engine::Engine& engine);
  static void dropSavedBricks(engine::Engine& engine);
  void startRun(const SavedRun& run);
  // By value: the date may be DailyRun::date itself, which starting a run clears.
  void startDaily(std::string date);
  void showDailyLine();

  std::optional<SavedRun> offeredRun_;  // the saved run the resume button takes up
};

void registerStateBehaviours(engine::BehaviourRegistry& registry);
