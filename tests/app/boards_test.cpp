// The boards in the game: with a scoreboard server the leaderboard screen and the day's
// board list the server's rows, and a tap on a row asks for that row's run to be
// watched; the player's own kept games are listed best first and a tap asks for that
// file; a server that cannot be reached is said on screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/core/main_thread_queue.h"
#include "platform/gameservices/local_game_services.h"
#include "platform/gameservices/scoreboard_transport.h"
#include "server/server_process.h"
#include "state/daily_run.h"
#include "support/files.h"
#include "support/game_harness.h"

using gameservices::LocalGameServices;
using nlohmann::json;
using testing_support::fixture;
using testing_support::GameRun;
using testing_support::headlessOptions;
using testing_support::readFile;
using testing_support::runGame;
using testing_support::scratchDir;

namespace {

constexpr const char* kDay = "2026-12-25";
constexpr std::size_t kTabs = 3;  // All time, Today, Your games

std::string tapAt(engine::Vec2 at) {
  return "tap " + std::to_string(at.x / engine::kScreenWidth) + " " + std::to_string(at.y / engine::kScreenHeight) +
         "\nframes 2\n";
}
std::string tapTab(std::size_t tab) { return tapAt(LocalGameServices::tabCenter(tab, kTabs)); }
std::string tapRow(std::size_t row) { return tapAt(LocalGameServices::rowCenter(row)); }

// A player of their own device: their settings, key, kept games and outbox.
Options playerOn(const std::string& player, Options options) {
  options.prefs = scratchDir() + "/settings.json";
  std::ofstream(options.prefs) << json{{"playerName", player}}.dump();
  options.today = kDay;
  return options;
}

// The rows a snapshot's board shows, "1. ann 4500" each.
std::vector<std::string> rowsOf(const json& state) {
  std::vector<std::string> rows;
  for (const json& row : state["board"]["rows"])
    rows.push_back(row["row"].get<std::string>() + " " + row["score"].dump());
  return rows;
}

std::vector<std::string> watched(const GameRun& run) {
  std::vector<std::string> runs;
  for (const json& e : run.events("watch")) runs.push_back(e["run"]);
  return runs;
}

std::int64_t lastScore(const GameRun& run) {
  const auto bricks = run.events("brick");
  return bricks.empty() ? 0 : bricks.back()["score"].get<std::int64_t>();
}

// What the scoreboard serves at `address`, fetched as the game fetches it.
gameservices::ScoreboardAnswer fetchServed(const std::string& address) {
  engine::MainThreadQueue queue(engine::MainThreadQueue::WorkMode::Inline);
  gameservices::ScoreboardAnswer served;
  gameservices::prepareScoreboardTransport();
  gameservices::getFromScoreboard(queue, 0.0, address,
                                  [&served](gameservices::ScoreboardAnswer answer) { served = std::move(answer); });
  queue.drainDue(0.0);
  return served;
}

}  // namespace

TEST(Boards, TheServersRowsAreListedAndATapAsksForThatRowsRun) {
  const std::string dir = scratchDir();
  server_testing::ServerProcess server(dir + "/scores.sqlite3", dir,
                                       {"--now", std::to_string(*utcMidnight(kDay) + 12 * 3600)});
  ASSERT_GT(server.port(), 0) << server.log();

  // Two daily games of the day and one ordinary game, each sent by the game itself; the
  // name needs escaping in an address.
  const std::string daily = readFile(fixture("server/daily_to_game_over.txt"));
  std::string shorter = daily;
  shorter.replace(shorter.find("seconds 20"), 10, "seconds 8");
  Options dailyGame = headlessOptions("Menu");
  dailyGame.daily = kDay;
  dailyGame.scoreboard = server.url();
  const GameRun zoe = runGame(daily, playerOn("Zoë O'Neil", dailyGame));
  const GameRun bob = runGame(shorter, playerOn("bob", dailyGame));
  Options ordinary = headlessOptions("SampleScene");
  ordinary.scoreboard = server.url();
  const GameRun ann = runGame(readFile(fixture("server/lose_three_balls.txt")), playerOn("ann", ordinary));
  for (const GameRun* run : {&zoe, &bob, &ann}) ASSERT_EQ(run->scenes().back(), "GameOver");
  ASSERT_GT(lastScore(zoe), lastScore(bob)) << "the longer game should score more";

  // Another player opens the leaderboard, turns to the day's board and taps its second row.
  Options viewer = playerOn("cy", headlessOptions("Menu"));
  viewer.scoreboard = server.url();
  // Each tapped run plays until the viewer leaves it for the menu.
  const GameRun run = runGame("click HighscoresButton\nseconds 1\nsnapshot\n" + tapTab(1) + "snapshot\n" + tapRow(1) +
                                  "snapshot\nseconds 1\nsnapshot\nkey Escape\nframes 2\nclick HighscoresButton\n"
                                  "seconds 1\n" +
                                  tapRow(0) + "seconds 1\nkey Escape\nframes 2\nsnapshot\n",
                              viewer);
  ASSERT_EQ(run.exitCode, 0);
  const auto states = run.states();
  ASSERT_EQ(states.size(), 5u);
  EXPECT_EQ(states[0]["board"]["title"], "Leaderboard");
  EXPECT_EQ(rowsOf(states[0]), std::vector<std::string>{"1. ann " + std::to_string(lastScore(ann))});
  EXPECT_EQ(states[1]["board"]["title"], std::string("Daily ") + kDay);
  EXPECT_EQ(rowsOf(states[1]), (std::vector<std::string>{"1. Zoë O'Neil " + std::to_string(lastScore(zoe)),
                                                         "2. bob " + std::to_string(lastScore(bob))}));
  EXPECT_EQ(states[1]["board"]["line"], "");
  EXPECT_FALSE(states[2].contains("board")) << "a tap on a row leaves the board";
  EXPECT_EQ(states[3]["watching"]["run"], server.url() + "/v1/daily/" + kDay + "/players/bob/replay");
  EXPECT_FALSE(states[3]["watching"].contains("refused")) << states[3]["watching"];
  EXPECT_EQ(states[3]["daily"], kDay) << "the watched game is bob's daily run";
  EXPECT_FALSE(states[4].contains("watching")) << "Leave comes back to the player's game";

  const std::string leaderboard = "CgkI4ZbrqPgBEAIQAQ";  // the game's, from its config
  EXPECT_EQ(watched(run), (std::vector<std::string>{
                              server.url() + "/v1/daily/" + kDay + "/players/bob/replay",
                              server.url() + "/v1/leaderboards/" + leaderboard + "/players/ann/replay",
                          }));
  // Each address serves that row's run, a name that needs escaping too.
  const GameRun toZoe = runGame("click HighscoresButton\nseconds 1\n" + tapTab(1) + tapRow(0), viewer);
  ASSERT_EQ(watched(toZoe).size(), 1u);
  EXPECT_EQ(watched(toZoe)[0], server.url() + "/v1/daily/" + kDay + "/players/Zo%C3%AB%20O%27Neil/replay");
  for (const std::string& address : {watched(toZoe)[0], watched(run)[0]}) {
    const gameservices::ScoreboardAnswer served = fetchServed(address);
    EXPECT_EQ(served.status, 200) << address;
    EXPECT_TRUE(served.body.starts_with("# A Brickfall replay")) << address;
  }
}

TEST(Boards, KeptGamesAreListedBestFirstAndATapAsksForThatFile) {
  // Twelve kept games: a page of ten and a second page.
  Options options = playerOn("cy", headlessOptions("Menu"));
  const std::string kept = std::filesystem::path(options.prefs).parent_path().string() + "/replays";
  std::filesystem::create_directories(kept);
  std::vector<std::string> names = {"20261224-100000-000-score-900.replay", "20261225-090000-000-score-4500.replay",
                                    "20261225-110000-000-score-4500.replay"};
  for (int i = 0; i < 9; ++i) names.push_back("20261223-1" + std::to_string(i) + "0000-000-score-150.replay");
  for (const std::string& name : names) std::ofstream(kept + "/" + name) << "x";
  std::ofstream(kept + "/notes.txt") << "not a kept game";

  // These files hold no runs: each tapped one is refused on screen, and a tap takes the notice away.
  const std::string dismiss = "snapshot\ntap 0.5 0.5\nframes 2\n";
  const GameRun run =
      runGame("click HighscoresButton\nseconds 1\nsnapshot\n" + tapTab(2) + "snapshot\n" + tapRow(1) + dismiss +
                  "click HighscoresButton\nseconds 1\n" + tapTab(2) + tapAt(LocalGameServices::moreCenter()) +
                  "snapshot\n" + tapRow(1) + dismiss + "click HighscoresButton\nseconds 1\n" + tapRow(0),
              options);
  ASSERT_EQ(run.exitCode, 0);
  const auto states = run.states();
  ASSERT_EQ(states.size(), 5u);
  EXPECT_NE(states[2]["watching"]["refused"].get<std::string>().find("unknown command"), std::string::npos)
      << states[2];
  EXPECT_EQ(states[0]["board"]["title"], "Leaderboard");
  EXPECT_EQ(rowsOf(states[0]), std::vector<std::string>{"1. cy 0"}) << "without a server, the device's board";
  EXPECT_EQ(states[1]["board"]["title"], "Your games");
  const auto firstPage = rowsOf(states[1]);
  ASSERT_EQ(firstPage.size(), 10u);
  EXPECT_EQ(firstPage[0], "1. 25 Dec 11:00 4500") << "the newer of two equal scores first";
  EXPECT_EQ(firstPage[1], "2. 25 Dec 09:00 4500");
  EXPECT_EQ(firstPage[2], "3. 24 Dec 10:00 900");
  EXPECT_EQ(rowsOf(states[3]), (std::vector<std::string>{"11. 23 Dec 11:00 150", "12. 23 Dec 10:00 150"}));
  // The device's own board has no runs behind its rows: its tap only closes it.
  EXPECT_EQ(watched(run), (std::vector<std::string>{kept + "/20261225-090000-000-score-4500.replay",
                                                    kept + "/20261223-100000-000-score-150.replay"}));
}

TEST(Boards, AScoreboardThatCannotBeReachedIsSaidOnScreen) {
  const server_testing::RefusedPort nobody;
  Options options = playerOn("cy", headlessOptions("Menu"));
  options.scoreboard = nobody.url();
  const GameRun run =
      runGame("click HighscoresButton\nseconds 1\n" + tapTab(1) + "snapshot\n" + tapRow(0) + "snapshot\n", options);
  ASSERT_EQ(run.exitCode, 0);
  const auto states = run.states();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0]["board"]["title"], std::string("Daily ") + kDay);
  EXPECT_TRUE(states[0]["board"]["rows"].empty());
  EXPECT_EQ(states[0]["board"]["line"], "Cannot reach the scoreboard");
  EXPECT_FALSE(states[1].contains("board")) << "a tap where no row stands closes the board all the same";
  EXPECT_TRUE(watched(run).empty());
  bool causeLogged = false;
  for (const json& e : run.events("log"))
    causeLogged |= e["level"] == "warning" &&
                   e["text"].get<std::string>().find("cannot read the board at " + nobody.url()) != std::string::npos;
  EXPECT_TRUE(causeLogged);
}
