// The game-services client that needs no network: the local player signs in at once,
// scores go to a leaderboard file on the device, and the leaderboard shows as an
// overlay. With a scoreboard server the display lists the server's rows instead, each
// a run that a tap asks the app to play; a tab lists the player's own kept games.
// Every outcome reaches the game on the frame loop after a game-time delay, as an
// online service's would, and each one can be switched to fail. The file is opened,
// checked, written and read only by the queue's background work, so the frame loop
// never waits for it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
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

// A tab of the leaderboard display: one of the device's boards (and the server's, when
// the display reads the server's).
struct BoardTab {
  std::string leaderboardId;
  std::string label;  // on the tab
  std::string title;  // over the rows
  std::string daily;  // YYYY-MM-DD: the server keeps it as that date's board; empty: an ordinary one
};

// A finished game of the player's own, kept to be watched again.
struct KeptGame {
  std::string file;
  std::string finished;  // when, as its row says it
  std::int64_t score = 0;
};

// What the leaderboard display shows, as draw() draws it.
struct ShownBoard {
  struct Row {
    std::string label;  // "1. ann"
    std::int64_t score = 0;
    bool own = false;
    std::string run;  // the replay file or address a tap asks to watch; empty: none
  };
  std::string title;
  std::vector<std::string> tabs;   // none: the board alone
  std::optional<std::size_t> tab;  // the one shown
  std::vector<Row> rows;           // this page's
  std::string line;                // in place of rows (loading, none, an error) or under them (the player's rank)
  std::string hint;
  std::size_t page = 0, pages = 1;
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
  // A tap on a tab (or on More) turns to it; anywhere else closes the display, and on
  // a row with a run it asks for that run to be watched.
  void pointerPressed(engine::Vec2 screen) override;
  bool backPressed() override { return closeDisplay(); }

  // Fault switches: each later request of that kind succeeds or fails as set.
  void setSignInOutcome(bool ok) { signInOk_ = ok; }
  void setAuthOutcome(bool ok) { authOk_ = ok; }
  void setReportOutcome(bool ok) { reportOk_ = ok; }
  // The next score report lands with this outcome whatever the leaderboard file
  // answers: a replay carries what the player's device answered.
  void setNextReportOutcome(bool ok) { nextReportOutcome_ = ok; }
  // Closes the leaderboard; returns whether it was open.
  bool closeDisplay();
  // The display's tabs, a tap apart; a board that has none is shown alone, titled
  // "Leaderboard".
  void setBoardTabs(std::vector<BoardTab> tabs) { tabs_ = std::move(tabs); }
  // The board tabs list the server's rows, each with its run, instead of the device's.
  void setServedBoards(ServedBoards* served) { served_ = served; }
  // A last tab, "Your games", lists what `list` finds (best first), in the background
  // each time the tab opens.
  void setKeptGames(std::function<std::vector<KeptGame>()> list) { listKept_ = std::move(list); }
  // Hears a tap on a row with a run: a replay file, or the address that serves one.
  void setWatchRequestHandler(std::function<void(const std::string& fileOrUrl)> handler) {
    watchRequested_ = std::move(handler);
  }
  // What the display shows; none while it is closed.
  std::optional<ShownBoard> shownBoard() const;
  // Where a page's row `row` and tab `tab` of `tabs` stand on screen, for a tap.
  static engine::Vec2 rowCenter(std::size_t row);
  static engine::Vec2 tabCenter(std::size_t tab, std::size_t tabs);
  static engine::Vec2 moreCenter();

 private:
  struct Leaderboard;
  struct StoreOutcome;
  struct BoardView {
    std::string leaderboardId;
    std::vector<LeaderboardEntry> rows;
    std::optional<int> ownRank;
  };
  // Work on the store, run in the background: notes what it found in the outcome and
  // returns whether it succeeded. Work that only reads is given no store (nullptr) while
  // the file does not exist; work that writes always has one.
  enum class StoreAccess { Read, Write };
  using StoreWork = std::function<bool(LeaderboardStore*, StoreOutcome&)>;

  // Runs `complete` on the frame loop once the latency has passed; dropped if this
  // client is gone by then.
  void completeLater(std::function<void()> complete);
  // Runs `work` on the leaderboard file in the background, then `complete` on the frame
  // loop `delay` seconds of game time from now, unless this client is gone by then.
  void withStore(double delay, StoreAccess access, StoreWork work, std::function<void(const StoreOutcome&)> complete);
  // Reads the rows the display shows, in the background: none without a file.
  static std::optional<BoardView> readBoard(LeaderboardStore* store, const std::string& leaderboardId,
                                            const std::string& player);
  void finish(std::string_view what, bool ok);
  // Shows that board (a tab, or the board asked for), reading its rows again.
  void showBoard(const std::string& leaderboardId);
  void showKeptGames();
  std::size_t tabCount() const { return tabs_.size() + (listKept_ ? 1 : 0); }
  ShownBoard boardRows() const;
  ShownBoard servedRows() const;
  ShownBoard keptRows() const;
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
  bool showingKept_ = false;  // the "Your games" tab, not a board
  std::size_t keptPage_ = 0;
  bool reading_ = false;               // the rows of the display are being read
  std::optional<BoardView> lastRead_;  // as the last report or display read them
  std::vector<BoardTab> tabs_;

  ServedBoards* served_ = nullptr;
  std::map<std::string, ServedBoard> servedRead_;  // each board's rows as last read
  std::set<std::string> servedReading_;
  std::function<std::vector<KeptGame>()> listKept_;
  std::optional<std::vector<KeptGame>> kept_;  // as last listed
  bool keptReading_ = false;
  std::function<void(const std::string&)> watchRequested_;
};

}  // namespace gameservices
