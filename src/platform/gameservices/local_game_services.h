// The game-services client that needs no network: the local player signs in at once,
// scores go to a leaderboard file on the device, and the leaderboard shows as an
// overlay. Every outcome reaches the game on the frame loop after a game-time delay,
// as an online service's would, and each one can be switched to fail.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/main_thread_queue.h"
#include "platform/core/overlay.h"
#include "platform/gameservices/game_services.h"
#include "platform/gameservices/leaderboard_store.h"

namespace gameservices {

struct LocalServicesConfig {
  std::string databasePath;     // e.g. <user data dir>/leaderboard.sqlite3
  std::string playerName;       // the local player's name
  double latencySeconds = 0.3;  // game time until sign-in, authentication and report callbacks land
};

class LocalGameServices : public GameServicesClient, public engine::Overlay {
 public:
  // `onEvent` hears each outcome: "signin", "auth", "report" and "display".
  using EventSink = std::function<void(std::string_view what, bool ok)>;

  LocalGameServices(LocalServicesConfig config, engine::MainThreadQueue& mainThread, std::function<double()> gameTime,
                    engine::Log& log, EventSink onEvent);

  void initialize(const ClientConfiguration& config) override;
  void setDebugLogging(bool enabled) override;
  void activate(SocialPlatformSlot& slot) override;
  void signIn(SignInInteractivity mode, std::function<void(SignInStatus)> done) override;
  void showLeaderboard(const std::string& leaderboardId) override;

  bool isLocalUserAuthenticated() const override { return authenticated_; }
  void authenticateLocalUser(std::function<void(bool success)> done) override;
  void reportScore(std::int64_t score, const std::string& leaderboardId,
                   std::function<void(bool success)> done) override;

  bool visible() const override { return displayed_; }
  void draw(engine::DrawList& out) const override;
  void pointerPressed(engine::Vec2 screen) override;

  // Fault switches: each later request of that kind succeeds or fails as set.
  void setSignInOutcome(bool ok) { signInOk_ = ok; }
  void setAuthOutcome(bool ok) { authOk_ = ok; }
  void setReportOutcome(bool ok) { reportOk_ = ok; }
  // Closes the leaderboard; returns whether it was open.
  bool closeDisplay();

 private:
  // Runs `complete` on the frame loop once the latency has passed and `ready` is done;
  // dropped if this client is gone by then.
  void completeLater(std::function<void()> complete, std::shared_future<void> ready = {});
  void finish(std::string_view what, bool ok);
  // Empty while the leaderboard can be read and written.
  std::string whyStoreUnusable() const;
  void debug(const std::string& text);

  LocalServicesConfig config_;
  engine::MainThreadQueue& mainThread_;
  std::function<double()> gameTime_;
  engine::Log& log_;
  EventSink onEvent_;
  // Shared with report workers, which may still be writing when the client goes.
  std::shared_ptr<LeaderboardStore> store_;
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);

  bool initialized_ = false;
  bool activated_ = false;
  bool debugLogging_ = false;
  bool authenticated_ = false;
  bool promptUsed_ = false;
  bool signInOk_ = true;
  bool authOk_ = true;
  bool reportOk_ = true;

  bool displayed_ = false;
  std::vector<LeaderboardEntry> shownRows_;
  std::optional<int> shownOwnRank_;
};

}  // namespace gameservices
