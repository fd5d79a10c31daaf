// The leaderboard buttons of the menu and end scenes: signing in, submitting the score
// and opening the board, and what the player's log shows when a step is refused.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gameservices/leaderboard_store.h"
#include "platform/gameservices/local_game_services.h"
#include "support/game_harness.h"
#include "support/held_lock.h"

using nlohmann::json;
using testing_support::fixture;
using testing_support::GameRun;
using testing_support::headlessOptions;
using testing_support::runGame;
using testing_support::scratchDir;

namespace {

using Outcome = std::pair<std::string, bool>;

std::vector<Outcome> servicesOutcomes(const GameRun& run) {
  std::vector<Outcome> out;
  for (const json& e : run.events("services")) out.emplace_back(e["what"], e["ok"]);
  return out;
}

std::vector<std::string> errorLog(const GameRun& run) {
  std::vector<std::string> out;
  for (const json& e : run.events("log"))
    if (e["level"] == "error") out.push_back(e["text"]);
  return out;
}

std::string leaderboardId() {
  std::ifstream in(std::string(BRICKFALL_ASSETS_DIR) + "/config.json");
  return json::parse(in)["settings"]["leaderboard_highscores"];
}

// Runs with the leaderboard file in a directory of the test's own and returns the
// scores it holds afterwards.
std::vector<std::int64_t> scoresAfter(const std::string& script, Options options, GameRun* run = nullptr) {
  const std::string dir = scratchDir();
  options.prefs = dir + "/settings.json";
  GameRun result = runGame(script, options);
  EXPECT_EQ(result.exitCode, 0);
  std::vector<std::int64_t> scores;
  gameservices::LeaderboardStore store(dir + "/leaderboard.sqlite3");
  for (const auto& entry : store.top(leaderboardId(), 10)) scores.push_back(entry.score);
  if (run) *run = std::move(result);
  return scores;
}

// From a level's start to the game-over screen: every ball launched and lost by
// steering away from it.
std::string loseEveryBall() {
  const std::string loseBall = "tap 0.5 0.5\nhold left\nuntil Continue 60\nrelease\nuntil SampleScene 5\n";
  return loseBall + loseBall + "tap 0.5 0.5\nhold left\nuntil GameOver 60\nrelease\nframes 1\n";
}

// `options` with a settings file of its own naming the player.
Options named(Options options, const std::string& player) {
  options.prefs = scratchDir() + "/settings.json";
  std::ofstream(options.prefs) << json{{"playerName", player}}.dump();
  return options;
}

}  // namespace

// Each path writes its log lines as it always has, and shows on screen how it went.
TEST(Leaderboard, HighscoresButtonPaths) {
  struct Case {
    const char* path;
    const char* scene;
    const char* script;
    std::vector<std::string> errors;
    std::vector<Outcome> outcomes;
    const char* note;          // showing at the end
    const char* signInButton;  // its text at the end
  };
  const std::vector<Case> cases = {
      {"signed in, report accepted",
       "GameOver",
       "click SignInButton\nseconds 1\nclick HighscoresButton\nseconds 1\n",
       {"Login successfull"},
       {{"signin", true}, {"report", true}, {"display", true}},
       "Signed in as Tester",
       "Signed in"},
      {"not signed in, authentication refused",
       "GameFinished",
       "services auth fail\nclick HighscoresButton\nseconds 1\n",
       {"Login failed"},
       {{"auth", false}},
       "Leaderboard sign-in failed",
       "Sign in"},
      {"not signed in, authentication accepted",
       "Menu",
       "click HighscoresButton\nseconds 1\n",
       {},
       {{"auth", true}, {"report", true}, {"display", true}},
       "",
       "Signed in"},
      {"report refused",
       "Menu",
       "services report fail\nclick HighscoresButton\nseconds 1\n",
       {"Unable to report score"},
       {{"auth", true}, {"report", false}},
       "Could not send the score",
       "Signed in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " in " + c.scene);
    const auto run = runGame(std::string(c.script) + "snapshot\n", named(headlessOptions(c.scene), "Tester"));
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(errorLog(run), c.errors);
    EXPECT_EQ(servicesOutcomes(run), c.outcomes);
    EXPECT_EQ(run.lastState()["labels"]["ServicesNote"], c.note);
    EXPECT_EQ(run.lastState()["buttons"]["SignInButton"], c.signInButton);
  }
}

// Sign-in answers with a short note: who is signed in, or that it failed and may be
// tried again; a failed sign-in writes nothing to the log.
TEST(Leaderboard, SignInShowsABriefNoteAndTheButtonSaysSignedIn) {
  const auto run = runGame(
      "services signin fail\nclick SignInButton\nseconds 0.5\nsnapshot\nseconds 3\nsnapshot\n"
      "services signin ok\nclick SignInButton\nseconds 0.5\nsnapshot\nseconds 3\nsnapshot\n",
      named(headlessOptions("Menu"), "Zoë"));
  ASSERT_EQ(run.exitCode, 0);
  const auto states = run.states();
  ASSERT_EQ(states.size(), 4u);
  EXPECT_EQ(states[0]["labels"]["ServicesNote"], "Sign-in failed: tap to try again");
  EXPECT_EQ(states[0]["buttons"]["SignInButton"], "Sign in");
  EXPECT_EQ(states[1]["labels"]["ServicesNote"], "") << "the note goes after a few seconds";
  EXPECT_EQ(states[2]["labels"]["ServicesNote"], "Signed in as Zoë");
  EXPECT_EQ(states[2]["buttons"]["SignInButton"], "Signed in");
  EXPECT_EQ(states[3]["labels"]["ServicesNote"], "");
  EXPECT_EQ(states[3]["buttons"]["SignInButton"], "Signed in");
  EXPECT_TRUE(errorLog(run).empty());
  EXPECT_EQ(servicesOutcomes(run), (std::vector<Outcome>{{"signin", false}, {"signin", true}}));
}

// The leaderboard knows the player by the "playerName" setting, else by the device's
// own name for its user.
TEST(Leaderboard, ThePlayersNameComesFromTheSettings) {
  struct Case {
    const char* settings;
    std::string player;
    std::size_t warnings;
  };
  const Case cases[] = {
      {R"({"playerName": "Zoë"})", "Zoë", 0},
      {"{}", gameservices::defaultPlayerName(), 0},
      {R"({"playerName": ""})", gameservices::defaultPlayerName(), 0},
      {R"({"playerName": 7})", gameservices::defaultPlayerName(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    const std::string dir = scratchDir();
    Options options = headlessOptions("Menu");
    options.prefs = dir + "/settings.json";
    std::ofstream(options.prefs) << c.settings;
    const auto run = runGame("click HighscoresButton\nseconds 1\n", options);
    ASSERT_EQ(run.exitCode, 0);
    gameservices::LeaderboardStore store(dir + "/leaderboard.sqlite3");
    const auto rows = store.top(leaderboardId(), 10);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].player, c.player);
    std::size_t warned = 0;
    for (const json& e : run.events("log")) warned += e["level"] == "warning";
    EXPECT_EQ(warned, c.warnings);
  }
}

TEST(Leaderboard, ReportsTheTotalScoreAsItStandsEvenZero) {
  EXPECT_EQ(scoresAfter("click HighscoresButton\nseconds 1\n", headlessOptions("Menu")), std::vector<std::int64_t>{0});

  // A finished game: its one cleared brick, at the last level.
  Options finished = headlessOptions(fixture("game/flow/clear_level.json"));
  finished.level = 30;
  EXPECT_EQ(scoresAfter("tap 0.5 0.5\nuntil GameFinished 5\nclick HighscoresButton\nseconds 1\n", finished),
            std::vector<std::int64_t>{150});
}

// Every finished game is kept on the device as it ends, whatever the player presses
// on its screen; pressing Leaderboard as well keeps the same one row.
TEST(Leaderboard, EveryFinishedGameIsKeptWhateverIsPressedNext) {
  Options finished = headlessOptions(fixture("game/flow/clear_level.json"));
  finished.level = 30;
  const std::string finishGame = "tap 0.5 0.5\nuntil GameFinished 5\nframes 1\n";
  struct Case {
    const char* what;
    Options options;
    std::string script;
    std::vector<Outcome> outcomes;  // none: not checked
  };
  const Case cases[] = {
      {"game over, then Play again",
       headlessOptions(),
       loseEveryBall() + "snapshot\nclick ContinueButton\nseconds 1\n",
       {{"report", true}}},
      {"game over, then Quit", headlessOptions(), loseEveryBall() + "snapshot\nclick QuitButton\n", {}},
      {"game over, then Leaderboard",
       headlessOptions(),
       loseEveryBall() + "snapshot\nclick HighscoresButton\nseconds 1\n",
       {{"report", true}, {"auth", true}, {"report", true}, {"display", true}}},
      {"the end of the game, then Play again",
       finished,
       finishGame + "snapshot\nclick ContinueButton\nseconds 1\n",
       {{"report", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameRun run;
    const auto scores = scoresAfter(c.script, c.options, &run);
    const auto states = run.states();
    ASSERT_FALSE(states.empty());
    EXPECT_TRUE(states[0]["scene"] == "GameOver" || states[0]["scene"] == "GameFinished");
    EXPECT_EQ(scores, std::vector<std::int64_t>{states[0]["state"]["totalScore"].get<std::int64_t>()});
    if (!c.outcomes.empty()) {
      EXPECT_EQ(servicesOutcomes(run), c.outcomes);  // a quit leaves before the outcome lands
    }
  }
}

TEST(Leaderboard, SetUpAgainInALaterSceneKeepsTheSignedInPlayer) {
  // Sign in on the menu, then lose every ball.
  const std::string script = "click SignInButton\nseconds 1\nclick PlayButton\n" + loseEveryBall() +
                             "snapshot\nclick HighscoresButton\nseconds 1\n";
  GameRun run;
  const auto scores = scoresAfter(script, headlessOptions("Menu"), &run);
  ASSERT_EQ(run.scenes().back(), "GameOver");
  EXPECT_EQ(errorLog(run), std::vector<std::string>{"Login successfull"});
  // The game over keeps the score first, then the button reports it again.
  EXPECT_EQ(servicesOutcomes(run),
            (std::vector<Outcome>{{"signin", true}, {"report", true}, {"report", true}, {"display", true}}));
  EXPECT_EQ(scores, std::vector<std::int64_t>{run.lastState()["state"]["totalScore"].get<std::int64_t>()});
  EXPECT_EQ(run.lastState()["buttons"]["SignInButton"], "Signed in") << "a later scene knows it at once";
}

// A leaderboard file the game cannot use costs the player only the reports: the game
// plays on and the log says why.
TEST(Leaderboard, AnUnusableLeaderboardFileFailsTheReportsAndSaysWhy) {
  struct Case {
    const char* what;
    const char* sql;  // run on the file beforehand
    bool locked;      // by another copy of the game, for the whole run
    const char* level;
    const char* cause;
  };
  const Case cases[] = {
      {"a file of another layout", "CREATE TABLE results(x); PRAGMA user_version = 1;", false, "warning",
       "no scores table"},
      {"a file held locked", "", true, "info", "locked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = scratchDir();
    const std::string file = dir + "/leaderboard.sqlite3";
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
    std::optional<HeldLock> otherGame;
    if (c.locked) otherGame.emplace(file);

    Options options = headlessOptions("Menu");
    options.prefs = dir + "/settings.json";
    const auto run = runGame("click HighscoresButton\nseconds 1\nclick HighscoresButton\nseconds 1\n", options);
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(errorLog(run),
              (std::vector<std::string>{"Unable to report score", "Login successfull", "Unable to report score"}));
    const auto logs = run.events("log");
    EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [&](const json& e) {
      return e["level"] == c.level && e["text"].get<std::string>().find(c.cause) != std::string::npos;
    }));
  }
}
