// The leaderboard: sets up the game-services client whenever its object is created
// and offers two button actions: sign in, and submit the score then show the board.
// What they come to shows briefly in a note on screen, and the Sign in button reads
// "Signed in" once the player is.
#pragma once

#include <cstdint>
#include <string>

#include "platform/engine/behaviour.h"
#include "platform/engine/registry.h"

class OnlineServices : public engine::Behaviour {
 public:
  // Both may be unset: the scene then shows nothing of the outcomes.
  engine::ObjectRef signInButton;
  engine::ObjectRef noteText;
  float noteSeconds = 3.0f;
  // The end screens: a daily game's score goes to that date's board on the device.
  bool reportsDaily = false;

  void onCreate() override;
  void onFrame() override;
  void SignInToGooglePlayServices();
  void Highscores();

  // Shows `text` in the note for `noteSeconds`.
  void showNote(const std::string& text);
  void showSignedIn();

  static void fields(engine::FieldList<OnlineServices>& f) {
    f.add("signInButton", &OnlineServices::signInButton)
        .add("noteText", &OnlineServices::noteText)
        .add("noteSeconds", &OnlineServices::noteSeconds, engine::kPositive)
        .add("reportsDaily", &OnlineServices::reportsDaily);
  }
  static void methods(engine::MethodList<OnlineServices>& m) {
    m.add("SignInToGooglePlayServices", &OnlineServices::SignInToGooglePlayServices)
        .add("Highscores", &OnlineServices::Highscores);
  }

 private:
  float noteLeft_ = 0.0f;
};
