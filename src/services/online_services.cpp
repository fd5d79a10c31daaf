#include "services/online_services.h"

#include <string>
#include <utility>

#include "platform/engine/engine.h"
#include "platform/gameservices/game_services.h"
#include "state/daily_run.h"
#include "state/data_holder.h"

namespace {

constexpr const char* kSignInFailedNote = "Sign-in failed: tap to try again";
constexpr const char* kLoginFailedNote = "Leaderboard sign-in failed";
constexpr const char* kReportFailedNote = "Could not send the score";
constexpr const char* kNotSavedNote = "Could not save the score: Leaderboard tries again";
constexpr const char* kSignedInButtonText = "Signed in";

// The callbacks may land after this scene is gone, so they hold the engine, the
// services and a handle of the behaviour's object, never the behaviour itself.
struct ServicesAccess {
  engine::Engine* engine;
  gameservices::GameServicesClient* client;
  gameservices::SocialPlatformSlot* social;
  std::string leaderboard;
  engine::ObjectRef self;
};

ServicesAccess access(OnlineServices& services) {
  engine::Engine& engine = services.engine();
  // After a daily game the board is that day's: a daily run counts there only.
  return {&engine, engine.service<gameservices::GameServicesClient>(),
          engine.service<gameservices::SocialPlatformSlot>(),
          DailyRun::playing() ? dailyBoardId(DailyRun::date)
                              : engine.deploymentSetting("leaderboard_highscores").value_or(""),
          services.object().ref()};
}

// The behaviour, while its scene is still up.
OnlineServices* stillShown(const ServicesAccess& s) {
  engine::GameObject* o = s.self.get();
  return o ? o->behaviour<OnlineServices>() : nullptr;
}

void note(const ServicesAccess& s, const std::string& text) {
  if (OnlineServices* shown = stillShown(s)) shown->showNote(text);
}

void failed(const ServicesAccess& s, const std::string& logLine, const char* noteText) {
  s.engine->log().error(logLine);
  note(s, noteText);
}

void reportScore(const ServicesAccess& s) {
  if (!s.social || !s.social->active) {
    failed(s, "Unable to report score", kReportFailedNote);
    return;
  }
  s.social->active->reportScore(DataHolder::getInstance().totalScore, s.leaderboard, [s](bool success) {
    if (success)
      s.client->showLeaderboard(s.leaderboard);
    else
      failed(s, "Unable to report score", kReportFailedNote);
  });
}

// A finished game's score goes to the leaderboard as the game ends, so it is kept
// whatever the player presses next. The Leaderboard button reports it again, which the
// board keeps as the same one row: a player's best. A daily game's goes to its date's
// board.
void keepFinishedGame(const ServicesAccess& s) {
  if (!s.social || !s.social->active) return;
  s.social->active->reportScore(DataHolder::getInstance().totalScore, s.leaderboard,
                                [s, date = DailyRun::playing() ? DailyRun::date : std::string()](bool success) {
                                  if (!success)
                                    note(s, kNotSavedNote);
                                  else if (!date.empty())
                                    note(s, "Kept on the daily board of " + date);
                                });
}

}  // namespace

void OnlineServices::onCreate() {
  auto s = access(*this);
  const bool gameFinished = std::exchange(DataHolder::getInstance().scoreReportGuard, false);
  if (!s.client || !s.social) return;  // a build without game services
  s.client->initialize(gameservices::GameServicesClient::defaultConfiguration());
  s.client->setDebugLogging(true);
  s.client->activate(*s.social);
  if (s.social->active && s.social->active->isLocalUserAuthenticated()) showSignedIn();
  if (gameFinished) keepFinishedGame(s);
}

void OnlineServices::onFrame() {
  if (noteLeft_ <= 0.0f) return;
  noteLeft_ -= engine().tickSeconds();
  if (noteLeft_ > 0.0f) return;
  if (engine::GameObject* o = noteText.get())
    if (engine::TextLabel* label = o->label()) label->text.clear();
}

void OnlineServices::showNote(const std::string& text) {
  engine::GameObject* o = noteText.get();
  engine::TextLabel* label = o ? o->label() : nullptr;
  if (!label) return;
  label->text = text;
  noteLeft_ = noteSeconds;
}

void OnlineServices::showSignedIn() {
  if (engine::GameObject* o = signInButton.get())
    if (engine::Button* button = o->button()) button->text = kSignedInButtonText;
}

void OnlineServices::SignInToGooglePlayServices() {
  auto s = access(*this);
  if (!s.client) return;
  s.client->signIn(gameservices::SignInInteractivity::CanPromptOnce, [s](gameservices::SignInStatus status) {
    OnlineServices* shown = stillShown(s);
    if (!shown) return;
    if (status == gameservices::SignInStatus::Success) {
      shown->showNote("Signed in as " + s.client->localUserName());
      shown->showSignedIn();
    } else {
      shown->showNote(kSignInFailedNote);
    }
  });
}

void OnlineServices::Highscores() {
  auto s = access(*this);
  if (!s.client || !s.social || !s.social->active) {
    failed(s, "Login failed", kLoginFailedNote);
    return;
  }
  if (s.social->active->isLocalUserAuthenticated()) {
    engine().log().error("Login successfull");
    reportScore(s);
  } else {
    s.social->active->authenticateLocalUser([s](bool success) {
      if (!success) {
        failed(s, "Login failed", kLoginFailedNote);
        return;
      }
      if (OnlineServices* shown = stillShown(s)) shown->showSignedIn();
      reportScore(s);
    });
  }
}
