// The playing scene's set-up, run when the ball is created: build the level from
// its layout (or bring back the bricks saved across a lost ball), fill the
// completion list, hand out the power-ups and the colours.
#include <array>

#include "platform/engine/engine.h"
#include "play/ball.h"
#include "play/level_layouts.h"
#include "play/obstacle.h"
#include "state/data_holder.h"
#include "state/level_controller.h"

namespace {
// Bricks are placed from the middle column outwards, so indexes grow from the centre.
constexpr std::array<int, kLayoutColumns> kColumnOrder = {0, 1, -1, 2, -2, 3, -3, 4, -4, 5, -5};
}  // namespace

// Both ways of filling the field append to `obstaclesIndexes`, so it is emptied first. The
// power-up flags are cleared on either way, so a ball brought back after a lost one starts as a
// normal ball.
void Ball::onCreate() {
  rb = object().rigidBody();
  if (!rb) rb = &object().addRigidBody();
  rb->setContinuous(true);

  obstaclesIndexes.clear();

  const float cameraSize = engine().camera().orthographicSize;
  const auto cell = obstacle ? obstacle->prototype->drawnBounds() : std::nullopt;
  const float brickWidth = cell ? cell->w : 0.0f;
  const float brickHeight = cell ? cell->h : 0.0f;

  DataHolder& data = DataHolder::getInstance();
  data.itemPaddleEvent = false;
  data.itemThroughBall = false;
  data.itemFireBall = false;
  data.itemPaddleCount = 0;

  tutorialTipsStep();

  if (data.scoreGuard) {
    data.totalScore = 0;
    data.scoreGuard = false;
  }

  if (data.afterContinue)
    restoreSavedBricks();
  else
    buildLevel(cameraSize, brickWidth, brickHeight);

  // Done once the bricks stand, because the layer is read from a brick in the world when there is
  // one.
  setBallBrickCollisions(engine(), true);
}

// Heights count down from the camera's half height S: with S = 5 and h = 0.5, row 0 is centred at
// 4.25 and row 7 at 0.75, leaving one brick's height free above the top row.
void Ball::buildLevel(float S, float w, float h) {
  const int level = LevelController::numLevel;
  if (level < 1 || level > kLevelCount) {
    engine().log().error("there is no level " + std::to_string(level));
    return;
  }
  std::int32_t placed = 0;
  std::vector<std::int32_t> indestructibleIndexes;
  for (int c : kColumnOrder) {
    for (int r = 0; r < kLayoutRows; ++r) {
      engine::Template* source = nullptr;
      switch (layoutCell(level, c, r)) {
        case '1': source = obstacle; break;
        case '2': source = obstacle2layers; break;
        case '#': source = obstacleNondestructible; break;
        default: continue;
      }
      if (!source) continue;
      Obstacle* record = source->prototype->behaviour<Obstacle>();
      if (!record) continue;
      // The number goes into the prototype before the spawn so that the new brick carries it.
      // Empty cells use none up, so the numbers run from 0 to placed - 1 without a gap.
      record->index = placed;
      if (record->indestructible) indestructibleIndexes.push_back(placed);
      engine().spawn(*source, {static_cast<float>(c) * w, S - 1.5f * h - static_cast<float>(r) * h, 0.0f});
      ++placed;
    }
  }

  const auto candidates = engine().allTagged("obstacle");
  // destroyBricks ends the level once every number listed here is broken, so an unbreakable
  // brick's number must stay out. With 5 placed and 1 and 3 unbreakable, the list is 0, 2, 4.
  for (std::int32_t i = 0; i < placed; ++i)
    if (std::find(indestructibleIndexes.begin(), indestructibleIndexes.end(), i) == indestructibleIndexes.end())
      obstaclesIndexes.push_back(i);

  engine::Random random = engine().makeRandom();
  itemLottery(candidates, random);
  spriteLottery(candidates, random);
}

void Ball::itemLottery(const std::vector<engine::GameObject*>& candidates, engine::Random& random) {
  // Every layout has far more breakable bricks than the power-ups a level deals; a field
  // without enough (broken data) hands out what it can instead of drawing for ever.
  std::size_t free = 0;
  for (engine::GameObject* o : candidates)
    if (auto* b = o->behaviour<Obstacle>(); b && !b->indestructible && b->itemIndex == powerup::kNone) ++free;
  const int count = static_cast<int>(candidates.size());
  for (int pass = 0; pass < powerup::kEachPerLevel; ++pass) {
    for (std::int32_t item = powerup::kFirst; item <= powerup::kLast && free > 0; ++item) {
      // Draws again until a free brick turns up; `free > 0` guarantees there is one. With 10 free
      // bricks the first pass deals items 1 to 7 and the second 1 to 3.
      for (;;) {
        Obstacle* b = candidates[static_cast<std::size_t>(random.range(0, count))]->behaviour<Obstacle>();
        if (!b || b->itemIndex != powerup::kNone || b->indestructible) continue;
        b->itemIndex = item;
        --free;
        break;
      }
    }
  }
}

void Ball::spriteLottery(const std::vector<engine::GameObject*>& candidates, engine::Random& random) {
  for (engine::GameObject* o : candidates) {
    // Drawn before the brick is looked at, so every candidate takes one number from the sequence.
    // A draw past the end of `spriteArray` leaves the brick its own sprite.
    const int j = random.range(0, 6);
    Obstacle* b = o->behaviour<Obstacle>();
    if (!b || b->imageLayers != 1 || b->indestructible) continue;
    if (j < static_cast<int>(spriteArray.size()))
      if (engine::SpriteRenderer* renderer = o->spriteRenderer())
        renderer->sprite = spriteArray[static_cast<std::size_t>(j)];
  }
}

// No lottery runs here: the saved bricks keep their numbers and items. A reference whose brick is
// gone is skipped.
void Ball::restoreSavedBricks() {
  DataHolder& data = DataHolder::getInstance();
  data.afterContinue = false;
  for (const engine::ObjectRef& saved : data._obstacles) {
    engine::GameObject* o = saved.get();
    if (!o) continue;
    o->setActive(true);
    if (Obstacle* b = o->behaviour<Obstacle>(); b && !b->indestructible) obstaclesIndexes.push_back(b->index);
  }
}
