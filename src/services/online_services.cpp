#include "services/online_services.h"

#include <string>

#include "platform/engine/engine.h"
#include "platform/gameservices/game_services.h"
#include "state/data_holder.h"

namespace {

// The callbacks may land after this scene is gone, so they hold the engine and the
// services, never the behaviour.
struct ServicesAccess {
  engine::Engine* engine;
  gameservices::GameServicesClient* client;
  gameservices::SocialPlatformSlot* social;
  std::string leaderboard;
};

ServicesAccess access(engine::Engine& engine) {
  return {&engine, engine.service<gameservices::GameServicesClient>(),
          engine.service<gameservices::SocialPlatformSlot>(),
          engine.deploymentSetting("leaderboard_highscores").value_or("")};
}

void reportScore(const ServicesAccess& s) {
  if (!s.social || !s.social->active) {
    s.engine->log().error("Unable to report score");
    return;
  }
  s.social->active->reportScore(DataHolder::getInstance().totalScore, s.leaderboard, [s](bool success) {
    if (success)
      s.client->showLeaderboard(s.leaderboard);
    else
      s.engine->log().error("Unable to report score");
  });
}

}  // namespace

void OnlineServices::onCreate() {
  auto s = access(engine());
  if (!s.client || !s.social) return;  // a build without game services
  s.client->initialize(gameservices::GameServicesClient::defaultConfiguration());
  s.client->setDebugLogging(true);
  s.client->activate(*s.social);
}

void OnlineServices::SignInToGooglePlayServices() {
  auto s = access(engine());
  if (!s.client) return;
  s.client->signIn(gameservices::SignInInteractivity::CanPromptOnce, [](gameservices::SignInStatus) {});
}

void OnlineServices::Highscores() {
  auto s = access(engine());
  if (!s.client || !s.social || !s.social->active) {
    engine().log().error("Login failed");
    return;
  }
  if (s.social->active->isLocalUserAuthenticated()) {
    engine().log().error("Login successfull");
    reportScore(s);
  } else {
    s.social->active->authenticateLocalUser([s](bool success) {
      if (success)
        reportScore(s);
      else
        s.engine->log().error("Login failed");
    });
  }
}
