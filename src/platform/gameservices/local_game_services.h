// The game-services client that needs no network: the local player signs in at once,
// scores go to a leaderboard file on the device, and the leaderboard shows as an
// overlay. Every outcome reaches the game on the frame loop after a game-time delay,
// as an online service's would, and each one can be switched to fail. The file is
// opened, checked, written and read only by the queue's background work, so the frame
// loop never waits for it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/main_thread_queue.h"
#include "platform/core/overlay.h"
#include "platform/gameservices/game_services.h"
#include "platform/gameservices/leaderboard_store.h"

namespace gameservices {

// The login name on a desktop; "Player" where there is none (the web page, a phone).
std::string defaultPlayerName();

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
  void loadPlayerBest(const std::string& leaderboardId,
                      std::function<void(std::optional<std::int64_t> best)> done) override;

  bool isLocalUserAuthenticated() const override { return authenticated_; }
  std::string localUserName() const override { return config_.playerName; }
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
  // The next score report lands with this outcome whatever the leaderboard file
  // answers: a replay carries what the player's device answered.
  void setNextReportOutcome(bool ok) { nextReportOutcome_ = ok; }
  // Closes the leaderboard; returns whether it was open.
  bool closeDisplay();
  // The display's title for that board ("Leaderboard" for any other).
  void setBoardTitle(const std::string& leaderboardId, std::string title) {
    boardTitles_[leaderboardId] = std::move(title);
  }

 private:
  struct Leaderboard;
  struct StoreOutcome;
  struct BoardView {
    std::string leaderboardId;
    std::vector<LeaderboardEntry> rows;
    std::optional<int> ownRank;
  };
  // Work on the store, run in the background: notes what it found in the outcome and
  // returns whether it succeeded.
  using StoreWork = std::function<bool(LeaderboardStore&, StoreOutcome&)>;

  // Runs `complete` on the frame loop once the latency has passed; dropped if this
  // client is gone by then.
  void completeLater(std::function<void()> complete);
  // Runs `work` on the leaderboard file in the background, then `complete` on the frame
  // loop `delay` seconds of game time from now, unless this client is gone by then.
  void withStore(double delay, StoreWork work, std::function<void(const StoreOutcome&)> complete);
  // Reads the rows the display shows, in the background.
  static std::optional<BoardView> readBoard(LeaderboardStore& store, const std::string& leaderboardId,
                                            const std::string& player);
  void finish(std::string_view what, bool ok);
  // A report's outcome: `found`, unless a replay said otherwise.
  bool reportOutcome(bool found) { return std::exchange(nextReportOutcome_, std::nullopt).value_or(found); }
  // Empty while the leaderboard may be read and written.
  std::string whyStoreUnusable() const;
  void debug(const std::string& text);

  LocalServicesConfig config_;
  engine::MainThreadQueue& mainThread_;
  std::function<double()> gameTime_;
  engine::Log& log_;
  EventSink onEvent_;
  // Shared with background work, which may still be writing when the client goes.
  std::shared_ptr<Leaderboard> leaderboard_;
  // Why the file cannot serve this run, as the frame loop last heard; said once.
  std::string storeBroken_;
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);

  bool initialized_ = false;
  bool activated_ = false;
  bool debugLogging_ = false;
  bool authenticated_ = false;
  bool promptUsed_ = false;
  bool signInOk_ = true;
  bool authOk_ = true;
  bool reportOk_ = true;
  std::optional<bool> nextReportOutcome_;

  bool displayed_ = false;
  std::string shownLeaderboard_;
  bool reading_ = false;               // the rows of the display are being read
  std::optional<BoardView> lastRead_;  // as the last report or display read them
  std::map<std::string, std::string> boardTitles_;
};

}  // namespace gameservices
