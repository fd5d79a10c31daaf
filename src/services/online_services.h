// The leaderboard: sets up the game-services client whenever its object is created
// and offers two button actions: sign in, and submit the score then show the board.
#pragma once

#include <cstdint>

#include "platform/engine/behaviour.h"
#include "platform/engine/registry.h"

class OnlineServices : public engine::Behaviour {
 public:
  void onCreate() override;
  void SignInToGooglePlayServices();
  void Highscores();

  static void methods(engine::MethodList<OnlineServices>& m) {
    m.add("SignInToGooglePlayServices", &OnlineServices::SignInToGooglePlayServices)
        .add("Highscores", &OnlineServices::Highscores);
  }
};
