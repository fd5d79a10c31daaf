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

  float leftX = 0.0f;
  float rightX = 0.0f;
  engine::Vec2 forceAddToBall{0.0f, 0.0f};
  bool nextlevel = false;
  bool nextlevel2 = false;
  bool continueLevel = false;
  bool afterContinue = false;
  bool isGameOver = false;
  // The bricks standing when a ball was lost, kept inactive across the scene load.
  std::vector<engine::ObjectRef> _obstacles;
  std::int32_t lives = 3;
  std::int64_t totalScore = 0;
  bool scoreGuard = false;
  bool itemPaddleEvent = false;
  bool itemThroughBall = false;
  bool itemFireBall = false;
  std::int32_t itemPaddleCount = 0;
  std::shared_ptr<ads::InterstitialAd> interstitial;
  bool interstitialGuard = false;
  bool interstitialGuard2 = false;
  bool adsGuard = true;

 private:
  DataHolder() = default;
  static std::unique_ptr<DataHolder> instance;

  friend struct DataHolderTestAccess;  // lets tests start a fresh process state
};
