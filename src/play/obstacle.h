// A brick's record: its number in the level, the hits it still needs, the power-up
// it releases and whether a normal ball can break it. It does no work of its own.
#pragma once

#include <cstdint>

#include "platform/engine/behaviour.h"
#include "platform/engine/registry.h"

// The power-up a brick releases (its itemIndex): two of each kind are handed out per level.
namespace powerup {
inline constexpr std::int32_t kNone = -1;
inline constexpr std::int32_t kPaddleBreaker = 1;  // destroys the paddle: a life is lost
inline constexpr std::int32_t kLongPaddle = 2;
inline constexpr std::int32_t kShortPaddle = 3;
inline constexpr std::int32_t kThroughBall = 4;
inline constexpr std::int32_t kFireBall = 5;
inline constexpr std::int32_t kExtraLife = 6;
inline constexpr std::int32_t kNormalBall = 7;
inline constexpr std::int32_t kFirst = kPaddleBreaker, kLast = kNormalBall;
// How many bricks of a level release each power-up: the item lottery's passes.
inline constexpr int kEachPerLevel = 2;
}  // namespace powerup

// Every brick broken adds this to the score.
inline constexpr std::int64_t kBrickScore = 150;

class Obstacle : public engine::Behaviour {
 public:
  std::int32_t index = -1;
  std::int32_t imageLayers = 1;
  std::int32_t itemIndex = powerup::kNone;
  bool indestructible = false;
  engine::SpriteRef secondSprite;

  static void fields(engine::FieldList<Obstacle>& f) {
    f.add("index", &Obstacle::index)
        .add("imageLayers", &Obstacle::imageLayers)
        .add("itemIndex", &Obstacle::itemIndex)
        .add("indestructible", &Obstacle::indestructible)
        .add("secondSprite", &Obstacle::secondSprite);
  }
};
