#include "platform/gameservices/local_game_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scratch_dir.h"
#include "support/held_lock.h"
#include "support/work_modes.h"

namespace gameservices {
namespace {

using Events = std::vector<std::pair<std::string, bool>>;

constexpr const char* kBoard = "classic";
// Binary fractions keep game-time sums exact, so "due" is never off by a rounding.
constexpr double kLatency = 0.25;

std::vector<std::string> textsOf(const engine::DrawList& list) {
  std::vector<std::string> texts;
  for (const engine::DrawItem& item : list.items) {
    if (const auto* text = std::get_if<engine::DrawText>(&item)) texts.push_back(text->text);
  }
  return texts;
}

const engine::DrawText* findText(const engine::DrawList& list, const std::string& wanted) {
  for (const engine::DrawItem& item : list.items) {
    const auto* text = std::get_if<engine::DrawText>(&item);
    if (text && text->text == wanted) return text;
  }
  return nullptr;
}

// Plays the game's side: the menu scene's set-up, its two buttons and the frame loop,
// with the file work run whichever way the build runs it.
class LocalGameServicesTest : public ScratchDirTest, public testing::WithParamInterface<testing_support::WorkMode> {
 protected:
  LocalGameServicesTest() {
    log_.setEchoToStderr(false);
    log_.setListener([this](engine::LogLevel level, const std::string& line) { logLines_.emplace_back(level, line); });
    useDatabase(dbPath());
  }

  std::string dbPath() const { return pathOf("leaderboard.sqlite3"); }

  void useDatabase(const std::string& path) {
    services_ = std::make_unique<LocalGameServices>(
        LocalServicesConfig{path, "me", kLatency}, queue_, [this] { return now_; }, log_,
        [this](std::string_view what, bool ok) { events_.emplace_back(what, ok); });
  }

  // What every load of the menu and end scenes does.
  void loadScene() {
    services_->initialize(GameServicesClient::defaultConfiguration());
    services_->setDebugLogging(true);
    services_->activate(slot_);
  }

  void pressSignIn() {
    services_->signIn(SignInInteractivity::CanPromptOnce, [](SignInStatus) {});
  }

  void pressHighscores(std::int64_t score) {
    SocialPlatform* platform = slot_.active;
    auto report = [this, platform, score] {
      platform->reportScore(score, kBoard, [this](bool ok) {
        if (ok) {
          services_->showLeaderboard(kBoard);
        } else {
          gameErrors_.push_back("Unable to report score");
        }
      });
    };
    if (platform->isLocalUserAuthenticated()) {
      report();
    } else {
      platform->authenticateLocalUser([report](bool ok) {
        if (ok) report();
      });
    }
  }

  // Game time passes and the frame loop runs what came due.
  void advance(double seconds) {
    now_ += seconds;
    queue_.drainDue(now_);
  }

  void seed(const std::vector<std::pair<std::string, std::int64_t>>& scores) {
    LeaderboardStore store(dbPath());
    for (const auto& [player, score] : scores) store.submit(kBoard, player, score);
  }

  // Whether a log line of `level` holds `text`.
  bool logged(engine::LogLevel level, const std::string& text) const {
    return std::any_of(logLines_.begin(), logLines_.end(), [&](const auto& line) {
      return line.first == level && line.second.find(text) != std::string::npos;
    });
  }

  std::optional<int> storedRank(const std::string& player) const {
    return LeaderboardStore(dbPath()).rankOf(kBoard, player);
  }

  engine::DrawList drawn() const {
    engine::DrawList list;
    services_->draw(list);
    return list;
  }

  engine::MainThreadQueue queue_{GetParam()};
  double now_ = 0.0;
  engine::Log log_;
  std::vector<std::pair<engine::LogLevel, std::string>> logLines_;
  Events events_;
  std::vector<std::string> gameErrors_;
  SocialPlatformSlot slot_;
  std::unique_ptr<LocalGameServices> services_;
};

TEST_P(LocalGameServicesTest, TheHighscoresButtonTakesEachPathTheGameExpects) {
  struct Path {
    const char* what;
    bool signedIn = false;
    bool authOk = true;
    bool reportOk = true;
    Events events;
    bool stored = false;
  };
  const Path paths[] = {
      {.what = "signed in, report ok",
       .signedIn = true,
       .events = {{"signin", true}, {"report", true}, {"display", true}},
       .stored = true},
      {.what = "not signed in, authentication fails", .authOk = false, .events = {{"auth", false}}},
      {.what = "not signed in, authentication ok",
       .events = {{"auth", true}, {"report", true}, {"display", true}},
       .stored = true},
      {.what = "signed in, report fails",
       .signedIn = true,
       .reportOk = false,
       .events = {{"signin", true}, {"report", false}}},
  };
  for (const Path& path : paths) {
    SCOPED_TRACE(path.what);
    std::filesystem::remove(dbPath());
    events_.clear();
    gameErrors_.clear();
    useDatabase(dbPath());
    loadScene();
    if (path.signedIn) {
      pressSignIn();
      advance(kLatency);
    }
    services_->setAuthOutcome(path.authOk);
    services_->setReportOutcome(path.reportOk);

    pressHighscores(1200);
    advance(kLatency);
    advance(kLatency);

    EXPECT_EQ(events_, path.events);
    EXPECT_EQ(services_->visible(), path.stored);
    EXPECT_EQ(storedRank("me").has_value(), path.stored);
    const bool reportFailed = path.authOk && !path.reportOk;
    EXPECT_EQ(gameErrors_,
              reportFailed ? std::vector<std::string>{"Unable to report score"} : std::vector<std::string>{});
    EXPECT_TRUE(queue_.empty());
  }
}

TEST_P(LocalGameServicesTest, CallbacksLandOnlyWhenDueAndDrained) {
  loadScene();
  bool signedIn = false;
  services_->signIn(SignInInteractivity::NoPrompt,
                    [&](SignInStatus status) { signedIn = status == SignInStatus::Success; });
  advance(kLatency / 2);
  EXPECT_FALSE(signedIn);
  EXPECT_FALSE(services_->isLocalUserAuthenticated());

  now_ += kLatency / 2;  // due now, but the frame loop has not drained yet
  EXPECT_FALSE(signedIn);
  queue_.drainDue(now_);
  EXPECT_TRUE(signedIn);
  EXPECT_TRUE(services_->isLocalUserAuthenticated());

  std::vector<bool> reports;
  services_->reportScore(10, kBoard, [&](bool ok) { reports.push_back(ok); });
  advance(kLatency / 2);
  EXPECT_TRUE(reports.empty());
  advance(kLatency / 2);
  EXPECT_EQ(reports, std::vector<bool>{true});
  advance(10.0);
  EXPECT_EQ(reports, std::vector<bool>{true});
  EXPECT_EQ(events_, (Events{{"signin", true}, {"report", true}}));
}

TEST_P(LocalGameServicesTest, LoadingTheSceneAgainChangesNothing) {
  // The first set-up opens a path that is a directory; if a later set-up reopened the
  // store it would find a good file there and the report below would succeed.
  std::filesystem::create_directory(dbPath());
  loadScene();
  pressSignIn();
  advance(kLatency);
  std::filesystem::remove(dbPath());

  slot_.active = nullptr;
  loadScene();
  loadScene();

  EXPECT_EQ(slot_.active, services_.get());
  EXPECT_TRUE(services_->isLocalUserAuthenticated());
  pressHighscores(500);
  advance(kLatency);
  EXPECT_EQ(events_, (Events{{"signin", true}, {"report", false}}));
}

TEST_P(LocalGameServicesTest, RefusesWorkItWasNotSetUpFor) {
  SignInStatus status = SignInStatus::Success;
  services_->signIn(SignInInteractivity::NoPrompt, [&](SignInStatus s) { status = s; });
  advance(kLatency);
  EXPECT_EQ(status, SignInStatus::NotInitialized);
  EXPECT_FALSE(services_->isLocalUserAuthenticated());

  services_->initialize(GameServicesClient::defaultConfiguration());
  bool reported = true;
  services_->reportScore(900, kBoard, [&](bool ok) { reported = ok; });
  advance(kLatency);
  EXPECT_FALSE(reported) << "a client that was never activated reports nothing";
  EXPECT_EQ(storedRank("me"), std::nullopt);
}

TEST_P(LocalGameServicesTest, AnUnusableLeaderboardFailsReportsAndShowsNothing) {
  std::filesystem::create_directory(dbPath());
  loadScene();
  pressSignIn();
  advance(kLatency);
  pressHighscores(300);
  advance(kLatency);
  services_->showLeaderboard(kBoard);

  EXPECT_EQ(events_, (Events{{"signin", true}, {"report", false}, {"display", false}}));
  EXPECT_EQ(gameErrors_, std::vector<std::string>{"Unable to report score"});
  EXPECT_FALSE(services_->visible());
  EXPECT_TRUE(drawn().items.empty());
}

TEST_P(LocalGameServicesTest, ALeaderboardLockedWhenTheGameStartsIsUsedOnceTheLockIsGone) {
  seed({{"ann", 900}});
  std::optional<HeldLock> otherGame(std::in_place, dbPath());
  loadScene();
  pressSignIn();
  advance(kLatency);
  pressHighscores(300);
  advance(kLatency);
  EXPECT_EQ(events_, (Events{{"signin", true}, {"report", false}}));
  EXPECT_TRUE(logged(engine::LogLevel::Info, "locked"));

  otherGame.reset();
  pressHighscores(400);
  advance(kLatency);
  EXPECT_EQ(events_, (Events{{"signin", true}, {"report", false}, {"report", true}, {"display", true}}));
  EXPECT_EQ(storedRank("me"), 2);
}

TEST_P(LocalGameServicesTest, ALockDuringAReportFailsThatReportWithItsCauseAndTheNextOneSaves) {
  loadScene();
  pressSignIn();
  advance(kLatency);
  {
    HeldLock otherGame(dbPath());
    pressHighscores(300);
    advance(kLatency);
    EXPECT_EQ(gameErrors_, std::vector<std::string>{"Unable to report score"});
    EXPECT_TRUE(logged(engine::LogLevel::Info, "locked"));
  }
  pressHighscores(300);
  advance(kLatency);
  EXPECT_EQ(events_, (Events{{"signin", true}, {"report", false}, {"report", true}, {"display", true}}));
  EXPECT_EQ(storedRank("me"), 1);
}

TEST_P(LocalGameServicesTest, ALeaderboardFileOfAnotherLayoutIsReportedAtSetUpAndLeftAlone) {
  sqlite3* db = nullptr;
  sqlite3_open(dbPath().c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE results(x); PRAGMA user_version = 1;", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  const std::string before = readBytes(dbPath());

  loadScene();
  advance(0);
  EXPECT_TRUE(logged(engine::LogLevel::Warning, "no scores table"));
  EXPECT_TRUE(logged(engine::LogLevel::Warning, dbPath()));

  pressSignIn();
  advance(kLatency);
  pressHighscores(300);
  advance(kLatency);
  EXPECT_EQ(events_, (Events{{"signin", true}, {"report", false}}));
  EXPECT_EQ(readBytes(dbPath()), before);
}

TEST_P(LocalGameServicesTest, DebugLoggingWritesOnlyPrefixedInfoLines) {
  services_->initialize(GameServicesClient::defaultConfiguration());
  services_->activate(slot_);
  services_->authenticateLocalUser([](bool) {});
  advance(kLatency);
  EXPECT_TRUE(logLines_.empty());

  loadScene();
  services_->setReportOutcome(false);
  pressHighscores(100);
  advance(kLatency);
  ASSERT_FALSE(logLines_.empty());
  for (const auto& [level, line] : logLines_) {
    EXPECT_EQ(level, engine::LogLevel::Info) << line;
    EXPECT_EQ(line.rfind("services: ", 0), 0u) << line;
  }
}

TEST_P(LocalGameServicesTest, ACallbackDueAfterTheClientIsGoneIsDropped) {
  loadScene();
  bool called = false;
  services_->authenticateLocalUser([&](bool) { called = true; });
  services_.reset();
  advance(kLatency);
  EXPECT_FALSE(called);
  EXPECT_TRUE(queue_.empty());
}

TEST_P(LocalGameServicesTest, TheLeaderboardListsTheTopRowsAndHighlightsThePlayer) {
  seed({{"ann", 900}, {"bob", 800}});
  loadScene();
  pressSignIn();
  advance(kLatency);
  pressHighscores(850);
  advance(kLatency);
  ASSERT_TRUE(services_->visible());

  const engine::DrawList list = drawn();
  EXPECT_EQ(textsOf(list), (std::vector<std::string>{"Leaderboard", "1. ann", "900", "2. me", "850", "3. bob", "800",
                                                     "Tap to close"}));
  const auto* dim = std::get_if<engine::DrawRect>(&list.items.front());
  ASSERT_NE(dim, nullptr);
  EXPECT_TRUE(dim->dest.contains({0, 0}));
  EXPECT_TRUE(dim->dest.contains({engine::kScreenWidth, engine::kScreenHeight}));

  const engine::Color others = findText(list, "1. ann")->color;
  EXPECT_EQ(findText(list, "3. bob")->color, others);
  EXPECT_NE(findText(list, "2. me")->color, others);
}

// A name may be 32 bytes long; past 16 letters it is cut, at a whole letter, so that it
// never runs into its score.
TEST_P(LocalGameServicesTest, ALongNameIsCutToFitBesideItsScore) {
  std::string accents;
  for (int i = 0; i < 17; ++i) accents += "\xC3\xAB";  // ë
  seed({{"abcdefghijklmnopqrstuvwxyz", 900}, {accents, 800}, {"sixteen_letters_", 700}});
  loadScene();
  services_->showLeaderboard(kBoard);
  advance(0);
  const auto texts = textsOf(drawn());
  EXPECT_EQ(texts[1], "1. abcdefghijklmnop...");
  EXPECT_EQ(texts[3], "2. " + accents.substr(0, 32) + "...");
  EXPECT_EQ(texts[5], "3. sixteen_letters_");
}

TEST_P(LocalGameServicesTest, ThePlayersRankShowsBelowWhenOutsideTheTopTen) {
  std::vector<std::pair<std::string, std::int64_t>> rivals;
  for (int i = 0; i < 11; ++i) rivals.emplace_back("rival" + std::to_string(i), 2000 - i);
  seed(rivals);
  loadScene();
  pressSignIn();
  advance(kLatency);
  pressHighscores(5);
  advance(kLatency);

  const std::vector<std::string> texts = textsOf(drawn());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "10. rival9"), texts.end());
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "11. rival10"), texts.end());
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[texts.size() - 2], "Your rank: 12");
  EXPECT_EQ(texts.back(), "Tap to close");
}

// The game opens the board after a report, which read its rows already; opened on its
// own, the board reads them in the background and shows them a frame later.
TEST_P(LocalGameServicesTest, ALeaderboardOpenedWithoutAReportReadsItsRowsInTheBackground) {
  seed({{"ann", 900}});
  loadScene();
  advance(0);
  services_->showLeaderboard(kBoard);
  EXPECT_EQ(events_, (Events{{"display", true}}));
  EXPECT_EQ(textsOf(drawn()), (std::vector<std::string>{"Leaderboard", "Loading...", "Tap to close"}));
  advance(0);
  EXPECT_EQ(textsOf(drawn()), (std::vector<std::string>{"Leaderboard", "1. ann", "900", "Tap to close"}));

  services_->closeDisplay();
  HeldLock otherGame(dbPath());
  services_->showLeaderboard("weekly");
  advance(0);
  EXPECT_EQ(textsOf(drawn()), (std::vector<std::string>{"Leaderboard", "Scores unavailable", "Tap to close"}));
  EXPECT_TRUE(logged(engine::LogLevel::Info, "locked"));
}

TEST_P(LocalGameServicesTest, ReadingABoardThatWasNeverWrittenMakesNoFileAndTheFirstScoreMakesIt) {
  loadScene();
  advance(0);
  std::optional<std::int64_t> best = 7;
  services_->loadPlayerBest(kBoard, [&](std::optional<std::int64_t> b) { best = b; });
  advance(kLatency);
  services_->showLeaderboard(kBoard);
  advance(0);
  EXPECT_EQ(best, std::nullopt);
  EXPECT_EQ(textsOf(drawn()), (std::vector<std::string>{"Leaderboard", "No scores yet", "Tap to close"}));
  EXPECT_FALSE(std::filesystem::exists(dbPath()));

  services_->closeDisplay();
  pressSignIn();
  advance(kLatency);
  pressHighscores(300);
  advance(kLatency);
  EXPECT_EQ(events_, (Events{{"display", true}, {"signin", true}, {"report", true}, {"display", true}}));
  EXPECT_EQ(storedRank("me"), 1);
  EXPECT_FALSE(logged(engine::LogLevel::Warning, "leaderboard"));
}

TEST_P(LocalGameServicesTest, TheLeaderboardClosesOnATapOrWhenAsked) {
  loadScene();
  services_->showLeaderboard(kBoard);
  ASSERT_TRUE(services_->visible());
  services_->pointerPressed({700, 20});
  EXPECT_FALSE(services_->visible());
  EXPECT_TRUE(drawn().items.empty());
  EXPECT_FALSE(services_->closeDisplay());

  services_->showLeaderboard(kBoard);
  EXPECT_TRUE(services_->closeDisplay());
  EXPECT_FALSE(services_->visible());

  services_->showLeaderboard(kBoard);
  EXPECT_TRUE(services_->backPressed()) << "Back closes it too";
  EXPECT_FALSE(services_->visible());
}

INSTANTIATE_TEST_SUITE_P(Modes, LocalGameServicesTest, testing::ValuesIn(testing_support::workModes()),
                         testing_support::workModeName);

}  // namespace
}  // namespace gameservices
