// A brick's record: its number in the level, the hits it still needs, the power-up
// it releases and whether a normal ball can break it. It does no work of its own.
#pragma once

#include <cstdint>

#include "platform/engine/behaviour.h"
#include "platform/engine/registry.h"

class Obstacle : public engine::Behaviour {
 public:
  std::int32_t index = -1;
  std::int32_t imageLayers = 1;
  std::int32_t itemIndex = -1;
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
