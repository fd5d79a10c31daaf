// The game state that outlives scenes: paddle edges, the last bounce direction,
// lives and score, power-up modes, the bricks saved across a lost ball, the
// interstitial, and the signals one behaviour raises and another polls.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ads/ads_client.h"
#include "platform/core/math.h"
#include "platform/engine/object_ref.h"

class DataHolder {
 public:
  static DataHolder& getInstance();
  // Exchanges the process's game state with `other` (none: a fresh one at the next
  // getInstance), for a second game in the process that plays on its own.
  static void swapInstance(std::unique_ptr<DataHolder>& other) { instance.swap(other); }

  // The paddle's edges in world x, refreshed by the paddle every physics step; the
  // ball reads them to aim its bounce.
  float leftX = 0.0f;
  float rightX = 0.0f;
  // Unit direction of the ball's last launch or paddle bounce, set and re-applied by the ball.
  engine::Vec2 forceAddToBall{0.0f, 0.0f};

  // The signals. Each is raised by one behaviour and acted on by another that polls
  // it once a frame (the level controller) or reads it once at the playing scene's set-up.
  //
  // The last brick the level needs is gone. Raised by the ball's brick hit; cleared by
  // the level controller when it loads "LevelUp" or "GameFinished", or by the
  // interstitial's closed-ad handling when it loads "LevelUp". Stays raised while an ad shows.
  bool nextlevel = false;
  // An interlude is showing; load the playing scene after its delay. Raised by the level
  // controller (loading "LevelUp" or "Continue") and by the closed-ad handling; cleared by
  // the level controller when it loads "SampleScene" or "GameFinished".
  bool nextlevel2 = false;
  // A ball was lost and lives remain. Raised by the ball's fall check and by the
  // paddle-breaker power-up; cleared by the level controller, which saves the bricks
  // and loads "Continue".
  bool continueLevel = false;
  // The next playing scene restores the saved bricks instead of building the level.
  // Raised by the level controller when it loads "Continue"; cleared by the ball's
  // set-up when it restores them, by the level controller at "LevelUp", "GameFinished"
  // and "GameOver", and by the closed-ad handling.
  bool afterContinue = false;
  // A ball was lost and no lives remain. Raised by the fall check and the paddle
  // breaker; cleared by the level controller, which loads "GameOver".
  bool isGameOver = false;
  // The bricks standing when a ball was lost, kept inactive across the scene load.
  std::vector<engine::ObjectRef> _obstacles;
  std::int32_t lives = 3;
  std::int64_t totalScore = 0;
  // The next playing scene sets the score back to 0. Raised by the level controller at
  // game over; cleared by the ball's set-up.
  bool scoreGuard = false;
  // A game has just finished and its score is still to go to the leaderboard on this
  // device. Raised by the level controller as it loads "GameOver" or "GameFinished";
  // cleared by the set-up of the leaderboard behaviour there, which reports the score.
  bool scoreReportGuard = false;
  // While raised a caught paddle-lengthening power-up does nothing; set by the power-ups,
  // cleared by the ball's set-up.
  bool itemPaddleEvent = false;
  // The ball modes, never both on: set by the through-ball and fire-ball power-ups,
  // cleared by the normal-ball power-up and by the ball's set-up.
  bool itemThroughBall = false;
  bool itemFireBall = false;
  // Doublings minus halvings of the paddle in this playing scene (may go negative).
  std::int32_t itemPaddleCount = 0;
  // The one interstitial of the process, created by the ad set-up.
  std::shared_ptr<ads::InterstitialAd> interstitial;
  // An interstitial is on screen; the level-cleared transition waits. Raised by the
  // interstitial gate when it shows the ad; cleared by the closed-ad handling.
  bool interstitialGuard = false;
  // An interstitial is due at the next level-cleared transition. Raised by the ball's
  // brick hit when an even level is cleared; cleared by the gate when it shows the ad
  // and by the closed-ad handling. With no ad loaded it stays raised for a later level.
  bool interstitialGuard2 = false;
  // The advertising client has not been started in this process yet; cleared by the ad
  // set-up of the first level controller to start.
  bool adsGuard = true;

 private:
  DataHolder() = default;
  static std::unique_ptr<DataHolder> instance;

  friend struct DataHolderTestAccess;  // lets tests start a fresh process state
};
