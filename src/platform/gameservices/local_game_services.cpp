#include "platform/gameservices/local_game_services.h"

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
  if (!store_) return "the client was never initialized";
  return store_->problem();
}

void LocalGameServices::completeLater(std::function<void()> complete, std::function<void()> work) {
  auto task = [alive = std::weak_ptr<const bool>(alive_), complete = std::move(complete)] {
    if (!alive.expired()) complete();
  };
  const double due = gameTime_() + config_.latencySeconds;
  if (work)
    mainThread_.postAfterWork(due, std::move(work), std::move(task));
  else
    mainThread_.post(due, std::move(task));
}

void LocalGameServices::initialize(const ClientConfiguration&) {
  // Every menu scene sets the client up again; the first set-up is the one that counts.
  if (initialized_) {
    debug("already initialized");
    return;
  }
  initialized_ = true;
  store_ = std::make_shared<LeaderboardStore>(config_.databasePath);
  debug(store_->usable() ? "initialized" : "initialized; leaderboard unavailable: " + store_->problem());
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
  auto saved = std::make_shared<bool>(false);
  std::function<void()> write;
  if (!activated_) {
    debug("report refused: the client was never activated");
  } else if (const std::string why = whyStoreUnusable(); !why.empty()) {
    debug("report refused: leaderboard unavailable: " + why);
  } else if (!reportOk_) {
    debug("report refused: reports are switched to fail");
  } else {
    // The file write stays off the frame loop.
    write = [store = store_, saved, leaderboardId, player = config_.playerName, score] {
      *saved = store->submit(leaderboardId, player, score);
    };
  }
  completeLater(
      [this, saved, done = std::move(done)] {
        finish("report", *saved);
        if (done) done(*saved);
      },
      std::move(write));
}

void LocalGameServices::showLeaderboard(const std::string& leaderboardId) {
  if (const std::string why = whyStoreUnusable(); !why.empty()) {
    debug("leaderboard unavailable: " + why);
    finish("display", false);
    return;
  }
  shownRows_ = store_->top(leaderboardId, kShownRows);
  shownOwnRank_ = store_->rankOf(leaderboardId, config_.playerName);
  displayed_ = true;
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
  out.text({"Leaderboard", {centreX, kTitleY}, 52.0f, engine::TextAlign::Center, kTitle});

  if (shownRows_.empty()) {
    out.text({"No scores yet", {centreX, kFirstRowY}, 34.0f, engine::TextAlign::Center, kRowText});
  }
  for (std::size_t i = 0; i < shownRows_.size(); ++i) {
    const LeaderboardEntry& row = shownRows_[i];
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
  if (shownOwnRank_ && *shownOwnRank_ > kShownRows) {
    out.text({"Your rank: " + std::to_string(*shownOwnRank_),
              {centreX, kOwnRankY},
              34.0f,
              engine::TextAlign::Center,
              kOwnText});
  }
  out.text({"Tap to close", {centreX, kHintY}, 30.0f, engine::TextAlign::Center, kHint});
}

}  // namespace gameservices
