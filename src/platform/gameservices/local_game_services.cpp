#include "platform/gameservices/local_game_services.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <utility>

namespace gameservices {
namespace {

constexpr int kShownRows = 10;

constexpr engine::Color kDim{0, 0, 0, 170};
constexpr engine::Color kPanel{28, 32, 64, 255};  // opaque: the scene behind must not show through the rows
constexpr engine::Color kTitle{255, 255, 255, 255};
constexpr engine::Color kRowText{220, 224, 240, 255};
constexpr engine::Color kOwnText{255, 208, 96, 255};
constexpr engine::Color kOwnBackdrop{255, 196, 64, 48};
constexpr engine::Color kHint{160, 168, 200, 255};

constexpr engine::Rect kPanelRect{60.0f, 160.0f, 600.0f, 1020.0f};
constexpr float kPanelRadius = 28.0f;
constexpr float kTitleY = 240.0f;
constexpr float kFirstRowY = 340.0f;
constexpr float kRowPitch = 66.0f;
constexpr float kRowHeight = 56.0f;
constexpr float kRowLeft = 100.0f;
constexpr float kRowRight = 620.0f;
constexpr float kOwnRankY = kFirstRowY + kShownRows * kRowPitch + 10.0f;
constexpr float kHintY = 1120.0f;

const char* signInModeName(SignInInteractivity mode) {
  switch (mode) {
    case SignInInteractivity::NoPrompt: return "no prompt";
    case SignInInteractivity::CanPromptOnce: return "can prompt once";
    case SignInInteractivity::CanPromptAlways: return "can prompt always";
  }
  return "no prompt";
}

}  // namespace

std::string defaultPlayerName() {
#if defined(__EMSCRIPTEN__) || defined(__ANDROID__)
  return "Player";  // the web page's login name is the browser sandbox's own
#else
  if (const char* user = std::getenv("USER"); user && *user) return user;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_name && *entry->pw_name) return entry->pw_name;
  return "Player";
#endif
}

// The file, opened by the first piece of background work that needs it.
struct LocalGameServices::Leaderboard {
  explicit Leaderboard(std::string path) : path(std::move(path)) {}

  LeaderboardStore& store() {
    if (!opened) opened.emplace(path);
    return *opened;
  }

  const std::string path;
  std::mutex mutex;  // one piece of work at a time
  std::optional<LeaderboardStore> opened;
};

// What a piece of work found, handed from the background to the frame loop.
struct LocalGameServices::StoreOutcome {
  bool ok = false;
  bool broken = false;  // the file cannot serve this run
  std::string problem;  // why the work failed
  std::optional<BoardView> board;
  std::optional<std::int64_t> best;
};

LocalGameServices::LocalGameServices(LocalServicesConfig config, engine::MainThreadQueue& mainThread,
                                     std::function<double()> gameTime, engine::Log& log, EventSink onEvent)
    : config_(std::move(config)),
      mainThread_(mainThread),
      gameTime_(std::move(gameTime)),
      log_(log),
      onEvent_(std::move(onEvent)) {}

void LocalGameServices::debug(const std::string& text) {
  if (debugLogging_) log_.info("services: " + text);
}

void LocalGameServices::finish(std::string_view what, bool ok) {
  debug(std::string(what) + (ok ? " succeeded" : " failed"));
  if (onEvent_) onEvent_(what, ok);
}

std::string LocalGameServices::whyStoreUnusable() const {
  if (!initialized_) return "the client was never initialized";
  return storeBroken_;
}

void LocalGameServices::completeLater(std::function<void()> complete) {
  mainThread_.post(gameTime_() + config_.latencySeconds,
                   [alive = std::weak_ptr<const bool>(alive_), complete = std::move(complete)] {
                     if (!alive.expired()) complete();
                   });
}

void LocalGameServices::withStore(double delay, StoreWork work, std::function<void(const StoreOutcome&)> complete) {
  auto outcome = std::make_shared<StoreOutcome>();
  mainThread_.postAfterWork(
      gameTime_() + delay,
      [leaderboard = leaderboard_, outcome, work = std::move(work)] {
        std::lock_guard lock(leaderboard->mutex);
        LeaderboardStore& store = leaderboard->store();
        outcome->ok = work(store, *outcome);
        outcome->broken = store.broken();
        outcome->problem = store.problem();
      },
      [this, alive = std::weak_ptr<const bool>(alive_), outcome, complete = std::move(complete)] {
        if (alive.expired()) return;
        if (outcome->broken && storeBroken_.empty()) {
          storeBroken_ = outcome->problem;
          log_.warning("services: leaderboard unavailable: " + storeBroken_);
        }
        complete(*outcome);
      });
}

std::optional<LocalGameServices::BoardView> LocalGameServices::readBoard(LeaderboardStore& store,
                                                                         const std::string& leaderboardId,
                                                                         const std::string& player) {
  BoardView board{leaderboardId, store.top(leaderboardId, kShownRows), {}};
  if (!store.problem().empty()) return std::nullopt;
  board.ownRank = store.rankOf(leaderboardId, player);
  if (!store.problem().empty()) return std::nullopt;
  return board;
}

void LocalGameServices::initialize(const ClientConfiguration&) {
  // Every menu scene sets the client up again; the first set-up is the one that counts.
  if (initialized_) {
    debug("already initialized");
    return;
  }
  initialized_ = true;
  leaderboard_ = std::make_shared<Leaderboard>(config_.databasePath);
  debug("initialized");
  // Opening checks the whole file, so it is background work too; a file that cannot
  // serve is reported now rather than at the first report.
  withStore(
      0.0, [](LeaderboardStore& store, StoreOutcome&) { return store.usable(); },
      [this](const StoreOutcome& opened) {
        if (!opened.ok && !opened.broken) debug("leaderboard not open yet: " + opened.problem);
      });
}

void LocalGameServices::setDebugLogging(bool enabled) { debugLogging_ = enabled; }

void LocalGameServices::activate(SocialPlatformSlot& slot) {
  slot.active = this;
  if (!activated_) debug("activated as the social platform");
  activated_ = true;
}

void LocalGameServices::signIn(SignInInteractivity mode, std::function<void(SignInStatus)> done) {
  debug(std::string("sign-in requested (") + signInModeName(mode) + ")");
  // There is no prompt to show locally; only remember that the one allowed is spent.
  if (mode == SignInInteractivity::CanPromptOnce) {
    if (promptUsed_) debug("the sign-in prompt was already offered in this run");
    promptUsed_ = true;
  }
  const SignInStatus status = !initialized_ ? SignInStatus::NotInitialized
                              : signInOk_   ? SignInStatus::Success
                                            : SignInStatus::Failed;
  completeLater([this, status, done = std::move(done)] {
    const bool ok = status == SignInStatus::Success;
    if (ok) authenticated_ = true;
    finish("signin", ok);
    if (done) done(status);
  });
}

void LocalGameServices::authenticateLocalUser(std::function<void(bool success)> done) {
  debug("authentication requested");
  const bool ok = initialized_ && authOk_;
  completeLater([this, ok, done = std::move(done)] {
    if (ok) authenticated_ = true;
    finish("auth", ok);
    if (done) done(ok);
  });
}

void LocalGameServices::reportScore(std::int64_t score, const std::string& leaderboardId,
                                    std::function<void(bool success)> done) {
  debug("reporting " + std::to_string(score) + " to " + leaderboardId);
  std::string refusal;
  if (!activated_) {
    refusal = "the client was never activated";
  } else if (const std::string why = whyStoreUnusable(); !why.empty()) {
    refusal = "leaderboard unavailable: " + why;
  } else if (!reportOk_) {
    refusal = "reports are switched to fail";
  }
  if (!refusal.empty()) {
    debug("report refused: " + refusal);
    completeLater([this, done = std::move(done)] {
      const bool ok = reportOutcome(false);
      finish("report", ok);
      if (done) done(ok);
    });
    return;
  }
  // The rows the display will show are read in the same piece of work.
  withStore(
      config_.latencySeconds,
      [leaderboardId, player = config_.playerName, score](LeaderboardStore& store, StoreOutcome& outcome) {
        if (!store.submit(leaderboardId, player, score)) return false;
        outcome.board = readBoard(store, leaderboardId, player);
        return true;
      },
      [this, done = std::move(done)](const StoreOutcome& reported) {
        if (!reported.ok && !reported.broken) {
          debug("the score was not saved: " + reported.problem + "; the next report tries again");
        }
        if (reported.ok) lastRead_ = reported.board;  // none if the read failed: the display reads again
        const bool ok = reportOutcome(reported.ok);
        finish("report", ok);
        if (done) done(ok);
      });
}

void LocalGameServices::loadPlayerBest(const std::string& leaderboardId,
                                       std::function<void(std::optional<std::int64_t> best)> done) {
  if (!whyStoreUnusable().empty()) {
    completeLater([done = std::move(done)] { done(std::nullopt); });
    return;
  }
  withStore(
      config_.latencySeconds,
      [leaderboardId, player = config_.playerName](LeaderboardStore& store, StoreOutcome& outcome) {
        const auto entry = store.entryOf(leaderboardId, player);
        if (entry) outcome.best = entry->score;
        return entry.has_value();
      },
      [done = std::move(done)](const StoreOutcome& read) { done(read.best); });
}

void LocalGameServices::showLeaderboard(const std::string& leaderboardId) {
  if (const std::string why = whyStoreUnusable(); !why.empty()) {
    debug("leaderboard unavailable: " + why);
    finish("display", false);
    return;
  }
  displayed_ = true;
  shownLeaderboard_ = leaderboardId;
  if (!lastRead_ || lastRead_->leaderboardId != leaderboardId) {
    reading_ = true;
    withStore(
        0.0,
        [leaderboardId, player = config_.playerName](LeaderboardStore& store, StoreOutcome& outcome) {
          outcome.board = readBoard(store, leaderboardId, player);
          return outcome.board.has_value();
        },
        [this](const StoreOutcome& read) {
          reading_ = false;
          if (read.board) lastRead_ = read.board;
          if (!read.ok) debug("cannot read the leaderboard: " + read.problem);
        });
  }
  finish("display", true);
}

bool LocalGameServices::closeDisplay() {
  const bool wasOpen = displayed_;
  displayed_ = false;
  return wasOpen;
}

void LocalGameServices::pointerPressed(engine::Vec2) { closeDisplay(); }

void LocalGameServices::draw(engine::DrawList& out) const {
  if (!displayed_) return;
  out.rect({{0.0f, 0.0f, float(engine::kScreenWidth), float(engine::kScreenHeight)}, kDim});
  out.rect({kPanelRect, kPanel, kPanelRadius});
  const float centreX = kPanelRect.center().x;
  const auto titled = boardTitles_.find(shownLeaderboard_);
  out.text({titled == boardTitles_.end() ? "Leaderboard" : titled->second,
            {centreX, kTitleY},
            52.0f,
            engine::TextAlign::Center,
            kTitle});

  const BoardView* board = lastRead_ && lastRead_->leaderboardId == shownLeaderboard_ ? &*lastRead_ : nullptr;
  if (!board || board->rows.empty()) {
    const char* note = board ? "No scores yet" : reading_ ? "Loading..." : "Scores unavailable";
    out.text({note, {centreX, kFirstRowY}, 34.0f, engine::TextAlign::Center, kRowText});
  }
  for (std::size_t i = 0; board && i < board->rows.size(); ++i) {
    const LeaderboardEntry& row = board->rows[i];
    const float y = kFirstRowY + float(i) * kRowPitch;
    const bool own = row.player == config_.playerName;
    if (own) {
      out.rect(
          {{kRowLeft - 20.0f, y - kRowHeight * 0.5f, kRowRight - kRowLeft + 40.0f, kRowHeight}, kOwnBackdrop, 12.0f});
    }
    const engine::Color color = own ? kOwnText : kRowText;
    out.text({std::to_string(row.rank) + ". " + row.player, {kRowLeft, y}, 34.0f, engine::TextAlign::Left, color});
    out.text({std::to_string(row.score), {kRowRight, y}, 34.0f, engine::TextAlign::Right, color});
  }
  if (board && board->ownRank && *board->ownRank > kShownRows) {
    out.text({"Your rank: " + std::to_string(*board->ownRank),
              {centreX, kOwnRankY},
              34.0f,
              engine::TextAlign::Center,
              kOwnText});
  }
  out.text({"Tap to close", {centreX, kHintY}, 30.0f, engine::TextAlign::Center, kHint});
}

}  // namespace gameservices
