#include "platform/gameservices/local_game_services.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <utility>

#include "platform/core/utf8.h"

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
constexpr engine::Color kRunBackdrop{255, 255, 255, 20};  // a row that a tap plays
constexpr engine::Color kTab{50, 56, 100, 255};
constexpr engine::Color kTabShown{236, 72, 120, 255};

constexpr engine::Rect kPanelRect{60.0f, 140.0f, 600.0f, 1060.0f};
constexpr float kPanelRadius = 28.0f;
constexpr float kTitleY = 192.0f;
constexpr float kTabTop = 238.0f;
constexpr float kTabHeight = 56.0f;
constexpr float kTabGap = 12.0f;
constexpr float kTabsLeft = 90.0f;
constexpr float kTabsWidth = 540.0f;
constexpr float kFirstRowY = 340.0f;
constexpr float kRowPitch = 62.0f;
constexpr float kRowHeight = 54.0f;
constexpr float kRowLeft = 100.0f;
constexpr float kRowRight = 620.0f;
constexpr float kLineY = kFirstRowY + kShownRows * kRowPitch + 6.0f;
constexpr engine::Rect kMoreRect{250.0f, 1060.0f, 220.0f, 60.0f};
constexpr float kHintY = 1160.0f;

engine::Rect tabRect(std::size_t tab, std::size_t tabs) {
  const float width = (kTabsWidth - kTabGap * float(tabs - 1)) / float(tabs);
  return {kTabsLeft + float(tab) * (width + kTabGap), kTabTop, width, kTabHeight};
}

engine::Rect rowRect(std::size_t row) {
  return {kRowLeft - 20.0f, kFirstRowY + float(row) * kRowPitch - kRowHeight * 0.5f, kRowRight - kRowLeft + 40.0f,
          kRowHeight};
}

// A player's name as far as it fits beside the score: a name may be 32 bytes long.
std::string fitted(const std::string& name) {
  constexpr std::size_t kShownLetters = 16;
  std::size_t at = 0;
  for (std::size_t letters = 0; at < name.size() && letters < kShownLetters; ++letters) {
    const std::size_t length = engine::utf8SequenceLength(name, at);
    at += length ? length : 1;
  }
  return at < name.size() ? name.substr(0, at) + "..." : name;
}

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

// The file, opened by the first piece of background work that needs it. Work that only
// reads gets no store while there is no file: a board that was never written to has no
// rows and nothing to check, so the file waits for the first score (on a first visit of
// the page, SQLite's first open is a good part of the start).
struct LocalGameServices::Leaderboard {
  explicit Leaderboard(std::string path) : path(std::move(path)) {}

  LeaderboardStore* store(StoreAccess access) {
    if (!opened && access == StoreAccess::Read && absent()) return nullptr;
    if (!opened) opened.emplace(path);
    return &*opened;
  }

  // Anything at the path, or a path that cannot be looked at, is the store's to judge.
  bool absent() const {
    std::error_code error;
    return std::filesystem::status(path, error).type() == std::filesystem::file_type::not_found;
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

void LocalGameServices::withStore(double delay, StoreAccess access, StoreWork work,
                                  std::function<void(const StoreOutcome&)> complete) {
  auto outcome = std::make_shared<StoreOutcome>();
  mainThread_.postAfterWork(
      gameTime_() + delay,
      [leaderboard = leaderboard_, access, outcome, work = std::move(work)] {
        std::lock_guard lock(leaderboard->mutex);
        LeaderboardStore* store = leaderboard->store(access);
        outcome->ok = work(store, *outcome);
        if (!store) return;
        outcome->broken = store->broken();
        outcome->problem = store->problem();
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

std::optional<LocalGameServices::BoardView> LocalGameServices::readBoard(LeaderboardStore* store,
                                                                         const std::string& leaderboardId,
                                                                         const std::string& player) {
  BoardView board{leaderboardId, {}, {}};
  if (!store) return board;
  board.rows = store->top(leaderboardId, kShownRows);
  if (!store->problem().empty()) return std::nullopt;
  board.ownRank = store->rankOf(leaderboardId, player);
  if (!store->problem().empty()) return std::nullopt;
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
  // serve is reported now rather than at the first report (one not made yet has nothing
  // to report).
  withStore(
      0.0, StoreAccess::Read, [](const LeaderboardStore* store, StoreOutcome&) { return !store || store->usable(); },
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
      config_.latencySeconds, StoreAccess::Write,
      [leaderboardId, player = config_.playerName, score](LeaderboardStore* store, StoreOutcome& outcome) {
        if (!store->submit(leaderboardId, player, score)) return false;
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
      config_.latencySeconds, StoreAccess::Read,
      [leaderboardId, player = config_.playerName](LeaderboardStore* store, StoreOutcome& outcome) {
        const auto entry = store ? store->entryOf(leaderboardId, player) : std::nullopt;
        if (entry) outcome.best = entry->score;
        return entry.has_value();
      },
      [done = std::move(done)](const StoreOutcome& read) { done(read.best); });
}

void LocalGameServices::showLeaderboard(const std::string& leaderboardId) {
  if (const std::string why = whyStoreUnusable(); !why.empty() && !served_) {
    debug("leaderboard unavailable: " + why);
    finish("display", false);
    return;
  }
  displayed_ = true;
  showBoard(leaderboardId);
  finish("display", true);
}

void LocalGameServices::showBoard(const std::string& leaderboardId) {
  showingKept_ = false;
  shownLeaderboard_ = leaderboardId;
  // The server's board is read again at every showing, since it moves while the game
  // runs. The device's is read whether it is shown or not: its reading is a numbered
  // task, which a replay (that has no server) must post just the same.
  if (served_ && servedReading_.insert(leaderboardId).second) {
    const auto tab =
        std::find_if(tabs_.begin(), tabs_.end(), [&](const BoardTab& t) { return t.leaderboardId == leaderboardId; });
    served_->readBoard(leaderboardId, tab == tabs_.end() ? std::string() : tab->daily, kShownRows,
                       [this, alive = std::weak_ptr<const bool>(alive_), leaderboardId](ServedBoard board) {
                         if (alive.expired()) return;
                         servedReading_.erase(leaderboardId);
                         servedRead_[leaderboardId] = std::move(board);
                       });
  }
  if (!whyStoreUnusable().empty() || (lastRead_ && lastRead_->leaderboardId == leaderboardId)) return;
  reading_ = true;
  withStore(
      0.0, StoreAccess::Read,
      [leaderboardId, player = config_.playerName](LeaderboardStore* store, StoreOutcome& outcome) {
        outcome.board = readBoard(store, leaderboardId, player);
        return outcome.board.has_value();
      },
      [this](const StoreOutcome& read) {
        reading_ = false;
        if (read.board) lastRead_ = read.board;
        if (!read.ok) debug("cannot read the leaderboard: " + read.problem);
      });
}

void LocalGameServices::showKeptGames() {
  showingKept_ = true;
  keptPage_ = 0;
  if (keptReading_) return;
  keptReading_ = true;
  auto listed = std::make_shared<std::vector<KeptGame>>();
  // The list cannot change the game: it goes on the lane that a replay does not have.
  mainThread_.postAfterWork(
      gameTime_(), [listed, list = listKept_] { *listed = list(); },
      [this, alive = std::weak_ptr<const bool>(alive_), listed] {
        if (alive.expired()) return;
        keptReading_ = false;
        kept_ = std::move(*listed);
      },
      engine::MainThreadQueue::Lane::Private);
}

bool LocalGameServices::closeDisplay() {
  const bool wasOpen = displayed_;
  displayed_ = false;
  return wasOpen;
}

engine::Vec2 LocalGameServices::rowCenter(std::size_t row) { return rowRect(row).center(); }

engine::Vec2 LocalGameServices::tabCenter(std::size_t tab, std::size_t tabs) { return tabRect(tab, tabs).center(); }

engine::Vec2 LocalGameServices::moreCenter() { return kMoreRect.center(); }

// Whether a tap closes the display depends on where it lands and on the tab chosen,
// never on what has been read yet: a replay of the session, which reads nothing from
// the server, closes it at the same tap.
void LocalGameServices::pointerPressed(engine::Vec2 screen) {
  const std::size_t tabs = tabCount();
  if (tabs > 1 && engine::Rect{kTabsLeft, kTabTop, kTabsWidth, kTabHeight}.contains(screen)) {
    for (std::size_t i = 0; i < tabs; ++i) {
      if (!tabRect(i, tabs).contains(screen)) continue;
      if (i < tabs_.size())
        showBoard(tabs_[i].leaderboardId);
      else
        showKeptGames();
    }
    return;
  }
  const std::optional<ShownBoard> shown = shownBoard();
  if (showingKept_ && kMoreRect.contains(screen)) {
    if (shown && shown->pages > 1) keptPage_ = (keptPage_ + 1) % shown->pages;
    return;
  }
  std::string run;
  for (std::size_t i = 0; shown && i < shown->rows.size(); ++i)
    if (rowRect(i).contains(screen)) run = shown->rows[i].run;
  closeDisplay();
  if (!run.empty() && watchRequested_) watchRequested_(run);
}

ShownBoard LocalGameServices::boardRows() const {
  ShownBoard shown;
  const BoardView* board = lastRead_ && lastRead_->leaderboardId == shownLeaderboard_ ? &*lastRead_ : nullptr;
  if (!board || board->rows.empty())
    shown.line = board ? "No scores yet" : reading_ ? "Loading..." : "Scores unavailable";
  for (std::size_t i = 0; board && i < board->rows.size(); ++i) {
    const LeaderboardEntry& row = board->rows[i];
    shown.rows.push_back(
        {std::to_string(row.rank) + ". " + fitted(row.player), row.score, row.player == config_.playerName, {}});
  }
  if (board && board->ownRank && *board->ownRank > kShownRows)
    shown.line = "Your rank: " + std::to_string(*board->ownRank);
  return shown;
}

ShownBoard LocalGameServices::servedRows() const {
  ShownBoard shown;
  const auto read = servedRead_.find(shownLeaderboard_);
  const bool reading = servedReading_.count(shownLeaderboard_) > 0;
  if (read == servedRead_.end()) {
    shown.line = reading ? "Loading..." : "Scores unavailable";
    return shown;
  }
  for (const ServedRow& row : read->second.rows)
    shown.rows.push_back({std::to_string(row.rank) + ". " + fitted(row.player), row.score,
                          row.player == config_.playerName, row.replayUrl});
  if (!read->second.problem.empty())
    shown.line = read->second.problem;
  else if (shown.rows.empty())
    shown.line = "No scores yet";
  return shown;
}

ShownBoard LocalGameServices::keptRows() const {
  ShownBoard shown;
  shown.title = "Your games";
  if (!kept_ || kept_->empty()) {
    shown.line = kept_ ? "No finished games yet" : "Loading...";
    return shown;
  }
  shown.pages = (kept_->size() + kShownRows - 1) / kShownRows;
  shown.page = std::min(keptPage_, shown.pages - 1);
  const std::size_t first = shown.page * kShownRows;
  for (std::size_t i = first; i < std::min(kept_->size(), first + kShownRows); ++i) {
    const KeptGame& game = (*kept_)[i];
    shown.rows.push_back({std::to_string(i + 1) + ". " + game.finished, game.score, false, game.file});
  }
  return shown;
}

std::optional<ShownBoard> LocalGameServices::shownBoard() const {
  if (!displayed_) return std::nullopt;
  const auto tab = std::find_if(tabs_.begin(), tabs_.end(),
                                [this](const BoardTab& t) { return t.leaderboardId == shownLeaderboard_; });
  ShownBoard shown = showingKept_ ? keptRows() : served_ ? servedRows() : boardRows();
  if (!showingKept_) shown.title = tab == tabs_.end() ? "Leaderboard" : tab->title;
  if (tabCount() > 1) {
    for (const BoardTab& t : tabs_) shown.tabs.push_back(t.label);
    if (listKept_) shown.tabs.emplace_back("Your games");
    if (showingKept_)
      shown.tab = tabs_.size();
    else if (tab != tabs_.end())
      shown.tab = static_cast<std::size_t>(tab - tabs_.begin());
  }
  const bool runs = watchRequested_ && std::any_of(shown.rows.begin(), shown.rows.end(),
                                                   [](const ShownBoard::Row& row) { return !row.run.empty(); });
  shown.hint = runs ? "Tap a run to watch it" : "Tap to close";
  return shown;
}

void LocalGameServices::draw(engine::DrawList& out) const {
  const std::optional<ShownBoard> shown = shownBoard();
  if (!shown) return;
  out.rect({{0.0f, 0.0f, float(engine::kScreenWidth), float(engine::kScreenHeight)}, kDim});
  out.rect({kPanelRect, kPanel, kPanelRadius});
  const float centreX = kPanelRect.center().x;
  out.text({shown->title, {centreX, kTitleY}, 52.0f, engine::TextAlign::Center, kTitle});
  for (std::size_t i = 0; i < shown->tabs.size(); ++i) {
    const engine::Rect rect = tabRect(i, shown->tabs.size());
    out.rect({rect, shown->tab == i ? kTabShown : kTab, 14.0f});
    out.text({shown->tabs[i], rect.center(), 24.0f, engine::TextAlign::Center, kTitle});
  }
  if (shown->rows.empty()) out.text({shown->line, {centreX, kFirstRowY}, 28.0f, engine::TextAlign::Center, kRowText});
  for (std::size_t i = 0; i < shown->rows.size(); ++i) {
    const ShownBoard::Row& row = shown->rows[i];
    const float y = rowCenter(i).y;
    if (row.own)
      out.rect({rowRect(i), kOwnBackdrop, 12.0f});
    else if (!row.run.empty() && watchRequested_)
      out.rect({rowRect(i), kRunBackdrop, 12.0f});
    const engine::Color color = row.own ? kOwnText : kRowText;
    out.text({row.label, {kRowLeft, y}, 34.0f, engine::TextAlign::Left, color});
    out.text({std::to_string(row.score), {kRowRight, y}, 34.0f, engine::TextAlign::Right, color});
  }
  if (!shown->rows.empty() && !shown->line.empty())
    out.text({shown->line, {centreX, kLineY}, 30.0f, engine::TextAlign::Center, kOwnText});
  if (shown->pages > 1) {
    out.rect({kMoreRect, kTab, 14.0f});
    out.text({"More (" + std::to_string(shown->page + 1) + "/" + std::to_string(shown->pages) + ")", kMoreRect.center(),
              28.0f, engine::TextAlign::Center, kTitle});
  }
  out.text({shown->hint, {centreX, kHintY}, 30.0f, engine::TextAlign::Center, kHint});
}

}  // namespace gameservices
