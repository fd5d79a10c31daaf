// The interstitial between levels: armed by an even level, shown at the first cleared
// level where it is loaded, holding the empty field until the player closes it, and
// set up once for the whole run.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "play/level_layouts.h"
#include "support/game_harness.h"

using nlohmann::json;
using testing_support::fixture;
using testing_support::GameRun;
using testing_support::headlessOptions;
using testing_support::runGame;

namespace {

// A tap clears this field: its one breakable brick sits right above the ball.
const std::string kClearLevel = "game/flow/clear_level.json";

Options clearLevelAt(int level) {
  Options o = headlessOptions(fixture(kClearLevel));
  o.level = level;
  return o;
}

std::vector<json> adEvents(const GameRun& run, const std::string& what) {
  std::vector<json> out;
  for (const json& e : run.events("ad"))
    if (e["what"] == what) out.push_back(e);
  return out;
}

long long frameOf(const json& event) { return event["frame"].get<long long>(); }

long long sceneFrame(const GameRun& run, const std::string& scene) {
  for (const json& e : run.events("scene"))
    if (e["name"] == scene) return frameOf(e);
  ADD_FAILURE() << scene << " was never loaded";
  return -1;
}

int bricksInLayout(int level) {
  int n = 0;
  for (int c = -5; c <= 5; ++c)
    for (int r = 0; r < kLayoutRows; ++r) n += layoutCell(level, c, r) != '.';
  return n;
}

// Where the ad's close button is, as a script's screen fractions.
constexpr const char* kCloseButtonTap = "tap 0.9 0.047\n";

// Clears level 2 once the ad has loaded, then waits a second with the ad up.
const std::string kClearWithAdUp = "seconds 2\ntap 0.5 0.5\nseconds 1\nsnapshot\n";

}  // namespace

TEST(Interstitial, ClearedLevelWithoutAShowableAdGoesStraightToLevelUp) {
  struct Case {
    const char* why;
    int level;
    const char* adSetting;
    bool armedAfter;
  };
  for (const Case c : {Case{"level 1 does not arm", 1, "", false}, Case{"level 3 does not arm", 3, "", false},
                       Case{"level 2 arms, nothing loaded yet", 2, "ad latency 20\n", true},
                       Case{"level 2 arms, the load failed", 2, "ad fill off\n", true}}) {
    SCOPED_TRACE(c.why);
    const auto run = runGame(std::string(c.adSetting) + "seconds 2\ntap 0.5 0.5\nuntil LevelUp 5\nsnapshot\n",
                             clearLevelAt(c.level));
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_TRUE(adEvents(run, "shown").empty());
    EXPECT_EQ(adEvents(run, "loaded").size(), c.armedAfter ? 0u : 1u);
    const auto bricks = run.events("brick");
    ASSERT_EQ(bricks.size(), 1u);
    EXPECT_EQ(sceneFrame(run, "LevelUp"), frameOf(bricks[0]));
    EXPECT_EQ(run.lastState()["state"]["interstitialGuard2"], c.armedAfter);
    EXPECT_EQ(run.lastState()["state"]["numLevel"], c.level + 1);
  }
}

TEST(Interstitial, ShownAdHoldsTheEmptyFieldUntilClosedThenLevelsUpOnce) {
  const auto run = runGame(kClearWithAdUp +
                               "hold left\nframes 30\nrelease\nsnapshot\n"
                               "ad close\nsnapshot\nframes 1\nsnapshot\nuntil SampleScene 5\nsnapshot\n",
                           clearLevelAt(2));
  ASSERT_EQ(run.exitCode, 0);
  const auto states = run.states();
  ASSERT_EQ(states.size(), 5u);
  const json& waiting = states[0];
  const json& afterTaps = states[1];
  const json& justClosed = states[2];
  const json& levelUp = states[3];
  const json& nextLevel = states[4];

  const auto shown = adEvents(run, "shown");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(frameOf(shown[0]), frameOf(run.events("brick").at(0)));

  for (const json* s : {&waiting, &afterTaps}) {
    EXPECT_EQ((*s)["scene"], fixture(kClearLevel));
    EXPECT_EQ((*s)["objects"].value("obstacle", 0), 0);  // the indestructible brick went too
    EXPECT_EQ((*s)["state"]["interstitialGuard"], true);
    EXPECT_EQ((*s)["state"]["interstitialGuard2"], false);
    EXPECT_EQ((*s)["state"]["nextlevel"], true);
    EXPECT_EQ((*s)["state"]["numLevel"], 2);
  }
  // Holding the screen while the ad is up does not steer the paddle.
  EXPECT_EQ(afterTaps["paddle"]["x"], waiting["paddle"]["x"]);
  EXPECT_EQ(afterTaps["paddle"]["vx"], 0.0);

  // The close is handled on the frame loop, not inside the close itself.
  EXPECT_EQ(justClosed["state"]["interstitialGuard"], true);
  const auto closed = adEvents(run, "closed");
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(frameOf(closed[0]), frameOf(justClosed));
  EXPECT_EQ(sceneFrame(run, "LevelUp"), frameOf(closed[0]));
  const auto loads = adEvents(run, "load");
  ASSERT_EQ(loads.size(), 2u);  // the set-up's, and the reload on closing
  EXPECT_EQ(frameOf(loads[1]), frameOf(closed[0]));

  EXPECT_EQ(levelUp["scene"], "LevelUp");
  EXPECT_EQ(levelUp["state"]["numLevel"], 3);
  EXPECT_EQ(levelUp["state"]["interstitialGuard"], false);
  EXPECT_EQ(levelUp["state"]["interstitialGuard2"], false);
  EXPECT_EQ(levelUp["state"]["nextlevel"], false);
  EXPECT_EQ(levelUp["state"]["nextlevel2"], true);

  EXPECT_EQ(nextLevel["scene"], "SampleScene");
  EXPECT_EQ(nextLevel["state"]["numLevel"], 3);
  EXPECT_EQ(nextLevel["objects"]["obstacle"], bricksInLayout(3));
}

// A full-screen ad takes the screen from the game, which stands still until it is
// closed: the ball in play behind it does not move and no life is lost.
TEST(Interstitial, AnAdOnScreenStopsTheGameUntilItIsClosed) {
  const auto run =
      runGame(kClearWithAdUp + "frames 600\nsnapshot\nad close\nuntil LevelUp 5\nsnapshot\n", clearLevelAt(2));
  ASSERT_EQ(run.exitCode, 0);
  const auto states = run.states();
  ASSERT_EQ(states.size(), 3u);
  const json &shown = states[0], &tenSecondsLater = states[1];
  EXPECT_NE(shown["ball"]["vy"], 0.0) << "the ball was in play when the ad came";
  EXPECT_EQ(tenSecondsLater["ball"], shown["ball"]);
  EXPECT_EQ(tenSecondsLater["t"], shown["t"]) << "the game's clock stood still";
  EXPECT_EQ(tenSecondsLater["state"]["lives"], shown["state"]["lives"]);
  EXPECT_EQ(states[2]["scene"], "LevelUp");
  EXPECT_EQ(states[2]["state"]["numLevel"], 3);
}

TEST(Interstitial, CloseButtonTapIsHandledInTheFollowingFrame) {
  const auto run = runGame(kClearWithAdUp + kCloseButtonTap + "until LevelUp 2\nsnapshot\n", clearLevelAt(2));
  ASSERT_EQ(run.exitCode, 0);
  const long long tapFrame = frameOf(run.states().at(0));
  const auto closed = adEvents(run, "closed");
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(frameOf(closed[0]), tapFrame + 1);
  EXPECT_EQ(sceneFrame(run, "LevelUp"), tapFrame + 1);
  EXPECT_EQ(run.lastState()["state"]["numLevel"], 3);
}

TEST(Interstitial, ArmedGateShowsTheAdAtTheFirstLaterLevelWhereItIsLoaded) {
  // Level 2 is cleared long before the first ad arrives; the bot then clears level 3.
  const auto run = runGame(
      "ad latency 20\ntap 0.5 0.5\nuntil LevelUp 5\nsnapshot\nuntil SampleScene 5\n"
      "autoplay on\nuntil LevelUp 900\nsnapshot\n",
      clearLevelAt(2));
  ASSERT_EQ(run.exitCode, 0);
  const auto states = run.states();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0]["state"]["numLevel"], 3);
  EXPECT_EQ(states[0]["state"]["interstitialGuard2"], true);

  const auto loaded = adEvents(run, "loaded");
  const auto shown = adEvents(run, "shown");
  ASSERT_EQ(loaded.size(), 1u);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_GT(frameOf(shown[0]), sceneFrame(run, "SampleScene"));  // after level 3, not level 2
  EXPECT_EQ(adEvents(run, "closed").size(), 1u);
  EXPECT_EQ(states[1]["state"]["numLevel"], 4);
  EXPECT_EQ(states[1]["state"]["interstitialGuard2"], false);
}

TEST(Interstitial, SetUpRunsOnceForTheWholeRun) {
  const auto run = runGame("tap 0.5 0.5\nuntil Continue 5\nuntil SampleScene 5\nframes 2\nsnapshot\n",
                           headlessOptions(fixture("game/flow/lose_ball.json")));
  ASSERT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.scenes().size(), 3u);  // three level controllers, each with a first frame
  EXPECT_EQ(adEvents(run, "init").size(), 1u);
  EXPECT_EQ(adEvents(run, "load").size(), 1u);
  EXPECT_EQ(run.lastState()["state"]["interstitial"], true);
  EXPECT_EQ(run.lastState()["state"]["adsGuard"], false);
}

// Back closes the ad as a phone closes its interstitials; the game goes on as after X.
TEST(Interstitial, BackClosesTheAd) {
  for (const char* back : {"key Escape\n", "key AC Back\n"}) {
    SCOPED_TRACE(back);
    const auto run = runGame(kClearWithAdUp + back + "until LevelUp 2\nsnapshot\n", clearLevelAt(2));
    ASSERT_EQ(run.exitCode, 0);
    const long long keyFrame = frameOf(run.states().at(0));
    ASSERT_EQ(adEvents(run, "closed").size(), 1u);
    EXPECT_EQ(frameOf(adEvents(run, "closed")[0]), keyFrame + 1);
    EXPECT_EQ(run.lastState()["state"]["numLevel"], 3);
    EXPECT_FALSE(run.lastState()["paused"]) << "Back was the ad's, not the pause's";
  }
}

// A tap on the poster's call to action asks for its link and closes the ad; a tap
// elsewhere on the poster does neither.
TEST(Interstitial, TheCallToActionOpensItsLinkAndClosesTheAd) {
  std::ifstream file(testing_support::gameAssetsDir() + "/config.json");
  const json ad = json::parse(file)["houseAds"]["house_ad_1"];  // the first creative shown
  const json& area = ad["callToAction"];
  const double x = (area[0].get<double>() + area[2].get<double>() / 2) / 720;
  const double y = (area[1].get<double>() + area[3].get<double>() / 2) / 1280;
  const auto run = runGame(kClearWithAdUp + "tap 0.5 0.3\nframes 2\nsnapshot\ntap " + std::to_string(x) + " " +
                               std::to_string(y) + "\nuntil LevelUp 2\nsnapshot\n",
                           clearLevelAt(2));
  ASSERT_EQ(run.exitCode, 0);
  const auto states = run.states();
  ASSERT_EQ(states.size(), 3u);
  EXPECT_EQ(states[1]["state"]["interstitialGuard"], true) << "a tap beside the call to action keeps the ad up";
  const auto links = run.events("link");
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0]["url"], ad["link"]);
  ASSERT_EQ(adEvents(run, "clicked").size(), 1u);
  ASSERT_EQ(adEvents(run, "closed").size(), 1u);
  EXPECT_EQ(frameOf(adEvents(run, "clicked")[0]), frameOf(links[0]));
  EXPECT_EQ(frameOf(adEvents(run, "closed")[0]), frameOf(links[0]) + 1);
  EXPECT_EQ(states[2]["scene"], "LevelUp");
  EXPECT_EQ(states[2]["state"]["numLevel"], 3);
}
