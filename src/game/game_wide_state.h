// The game's process-wide state: the game state, the level reached, the daily run and
// the break sound's class fields (the last level's number is the same for every game). A second game in the process (a
// run being watched) plays on a state of its own, swapped in while it plays and out when it stops, so the first game
// finds everything as it left it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/engine/components.h"
#include "platform/engine/object_ref.h"

class DataHolder;

class GameWideState {
 public:
  // A fresh process's state.
  GameWideState();
  ~GameWideState();
  GameWideState(GameWideState&&) noexcept;
  GameWideState& operator=(GameWideState&&) noexcept;

  // Exchanges the state the game sees with this one.
  void swapWithGame();

 private:
  std::unique_ptr<DataHolder> holder_;  // none: made fresh at its first use
  std::int32_t numLevel_;
  std::string dailyDate_;
  int dailyLevel_;
  std::uint64_t dailySeed_;
  engine::AudioClip breakSound_;
  engine::ObjectRef audioSrc_;
};
