// The pause of the playing scene as a player meets it: the HUD's pause button, P and
// Escape stop the game and show the pause screen; Resume counts 3-2-1 with the game
// still stopped; Menu leaves the game; a window that goes away comes back paused.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "state/data_holder.h"
#include "state/level_controller.h"
#include "support/game_fixture.h"
#include "support/game_harness.h"

using nlohmann::json;
using testing_support::GameFixture;
using testing_support::headlessOptions;
using testing_support::runGame;

namespace {

Options playingAt(int level) {
  Options o = headlessOptions("SampleScene");
  o.level = level;
  return o;
}

// Launched and in flight for half a second.
const std::string kInPlay = "frames 2\ntap 0.5 0.7\nframes 30\n";

bool sameBallAndTime(const json& a, const json& b) { return a["ball"] == b["ball"] && a["t"] == b["t"]; }

}  // namespace

TEST(Pause, EachWayInStopsTheGameAndResumeCountsDownFirst) {
  for (const char* pause : {"click PauseButton\n", "key P\n", "key Escape\n"}) {
    SCOPED_TRACE(pause);
    const auto run = runGame(kInPlay + pause +
                                 "frames 1\nsnapshot\nframes 300\nsnapshot\n"
                                 "click ResumePlayButton\nframes 90\nsnapshot\nframes 30\nsnapshot\n",
                             playingAt(4));
    ASSERT_EQ(run.exitCode, 0);
    const auto states = run.states();
    ASSERT_EQ(states.size(), 4u);
    const json &paused = states[0], &later = states[1], &counting = states[2], &playing = states[3];
    EXPECT_EQ(paused["paused"], true);
    EXPECT_NE(paused["ball"]["vy"], 0.0) << "the ball was in play";
    EXPECT_TRUE(sameBallAndTime(paused, later)) << "five seconds paused: nothing moved";
    EXPECT_EQ(later["paused"], true);
    EXPECT_EQ(counting["paused"], true) << "the count runs with the game still stopped";
    EXPECT_TRUE(sameBallAndTime(paused, counting));
    EXPECT_EQ(counting["labels"]["CountdownLabel"], "1");
    EXPECT_EQ(playing["paused"], false);
    EXPECT_NE(playing["ball"]["y"], paused["ball"]["y"]) << "play went on after the count";
  }
}

TEST(Pause, BackAndPOnThePauseScreenResumeThroughTheCount) {
  for (const char* resume : {"key Escape\n", "key P\n"}) {
    SCOPED_TRACE(resume);
    const auto run =
        runGame(kInPlay + "key P\nframes 5\n" + resume + "frames 1\nsnapshot\nframes 120\nsnapshot\n", playingAt(2));
    ASSERT_EQ(run.exitCode, 0);
    const auto states = run.states();
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0]["paused"], true);
    EXPECT_EQ(states[0]["labels"]["CountdownLabel"], "3");
    EXPECT_EQ(states[1]["paused"], false);
  }
}

// The count after Resume is still the pause: the pause button, P and Escape stop it
// and bring the choices back, and a later Resume counts afresh.
TEST(Pause, EachWayInPausesAgainDuringTheCount) {
  for (const char* pause : {"click PauseButton\n", "key P\n", "key Escape\n"}) {
    SCOPED_TRACE(pause);
    const auto run = runGame(kInPlay + "key P\nframes 5\nclick ResumePlayButton\nframes 30\n" + pause +
                                 "frames 1\nsnapshot\nframes 120\nsnapshot\n"
                                 "click ResumePlayButton\nframes 5\nsnapshot\nframes 120\nsnapshot\n",
                             playingAt(3));
    ASSERT_EQ(run.exitCode, 0);
    const auto states = run.states();
    ASSERT_EQ(states.size(), 4u);
    const json &pausedAgain = states[0], &later = states[1], &counting = states[2], &playing = states[3];
    EXPECT_EQ(pausedAgain["paused"], true);
    EXPECT_EQ(pausedAgain["buttons"]["ResumePlayButton"], "Resume") << "the choices are back";
    EXPECT_EQ(later["paused"], true) << "the count did not go on";
    EXPECT_TRUE(sameBallAndTime(pausedAgain, later));
    EXPECT_EQ(counting["labels"]["CountdownLabel"], "3");
    EXPECT_EQ(playing["paused"], false);
    EXPECT_NE(playing["ball"]["y"], later["ball"]["y"]);
  }
}

// A tap on the pause button is the button's: it does not launch the ball.
TEST(Pause, ThePauseButtonLaunchesNothing) {
  const auto run = runGame("frames 2\nclick PauseButton\nclick ResumePlayButton\nframes 150\nsnapshot\n", playingAt(1));
  ASSERT_EQ(run.exitCode, 0);
  const json state = run.lastState();
  EXPECT_EQ(state["paused"], false);
  EXPECT_EQ(state["ball"]["vy"], 0.0);
}

TEST(Pause, MenuLeavesTheGameForTheMenuAndPlayStartsAFreshOne) {
  const auto run = runGame(kInPlay +
                               "click PauseButton\nclick MenuButton\nframes 2\nsnapshot\n"
                               "click PlayButton\nframes 2\nsnapshot\n",
                           playingAt(6));
  ASSERT_EQ(run.exitCode, 0);
  const auto states = run.states();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0]["scene"], "Menu");
  EXPECT_EQ(states[0]["paused"], false);
  EXPECT_EQ(states[1]["scene"], "SampleScene");
  EXPECT_EQ(states[1]["state"]["numLevel"], 1);
  EXPECT_EQ(states[1]["state"]["lives"], 3);
  EXPECT_EQ(states[1]["state"]["totalScore"], 0);
  EXPECT_EQ(states[1]["labels"]["LevelNumberLabel"], "LEVEL 1");
}

TEST(Pause, TheSoundSwitchOfThePauseScreenSilencesThePlay) {
  const auto run = runGame(kInPlay +
                               "key P\nframes 1\nclick PauseSoundButton\nsnapshot\nclick ResumePlayButton\n"
                               "frames 600\nsnapshot\n",
                           playingAt(1));
  ASSERT_EQ(run.exitCode, 0);
  const auto states = run.states();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0]["buttons"]["PauseSoundButton"], "Sound: off");
  const long long switchedOff = states[0]["frame"].get<long long>();
  for (const json& sound : run.events("sound")) EXPECT_LT(sound["frame"].get<long long>(), switchedOff) << sound;
  EXPECT_GT(states[1]["state"]["totalScore"].get<int>(), 0) << "bricks broke, silently";
}

// Random play found it: Menu pressed on the pause screen of a ball about to be lost. The
// rest of that frame must not play on, or the lost ball sends the abandoned game to
// Continue, whose field then has no bricks to break. The first run finds the frame the
// ball is lost in; the second pauses in that very frame and then presses Menu.
TEST(Pause, MenuWinsOverABallLostInTheSameFrame) {
  const std::string falls = "frames 5\ntap 0.5 0.5\nhold left\n";  // the ball falls past the paddle
  const auto first = runGame(falls + "until Continue 30\n", playingAt(1));
  ASSERT_EQ(first.exitCode, 0);
  long long lost = -1;
  for (const json& e : first.events("scene"))
    if (e["name"] == "Continue") lost = e["frame"].get<long long>();
  ASSERT_GT(lost, 6);
  // Five frames, the tap's, then frames up to the one the ball is lost in, which P pauses.
  const auto run = runGame(falls + "frames " + std::to_string(lost - 6) +
                               "\nkey P\nframes 1\nclick MenuButton\nframes 2\nsnapshot\n"
                               "click PlayButton\nframes 2\nsnapshot\n",
                           playingAt(1));
  ASSERT_EQ(run.exitCode, 0);
  const auto states = run.states();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0]["scene"], "Menu");
  EXPECT_EQ(states[0]["state"]["lives"], 3);
  EXPECT_EQ(states[1]["scene"], "SampleScene");
  EXPECT_EQ(states[1]["state"]["totalScore"], 0);
  EXPECT_GT(states[1]["objects"]["obstacle"].get<int>(), 0);
}

TEST(Pause, EscapeOnTheMenuQuits) {
  const auto run = runGame("frames 2\nkey Escape\nframes 5\n", headlessOptions("Menu"));
  ASSERT_EQ(run.exitCode, 0);
  ASSERT_FALSE(run.events("end").empty());
  EXPECT_EQ(run.events("end").back()["reason"], "quit");
}

// A window or a tab that goes away stops the game at once; coming back, the player
// finds the pause screen, not a ball already moving. A browser sends the tab's blur and
// its focus with no frame between them when the player switches apps and back quickly:
// the loss still pauses.
TEST(Pause, FocusComingBackShowsThePauseScreen) {
  using Kind = engine::InputEvent::Kind;
  for (const int framesAway : {30, 0}) {
    SCOPED_TRACE(framesAway);
    GameFixture game("SampleScene");
    game.frame({{Kind::KeyDown, {}, "Space"}});
    game.frames(10);
    const engine::Vec3 ball = game.ball().position();
    if (framesAway > 0) {
      game.frame({{Kind::FocusLost, {}, {}}});
      game.frames(framesAway);
      game.frame({{Kind::FocusGained, {}, {}}});
    } else {
      game.frame({{Kind::FocusLost, {}, {}}, {Kind::FocusGained, {}, {}}});
    }
    game.frames(30);
    EXPECT_TRUE(game.engine().paused());
    EXPECT_TRUE(game.engine().findByName("ResumePlayButton")) << "the pause screen is up";
    EXPECT_EQ(game.ball().position().y, ball.y);
  }
}

// A new window is hidden and shown as it opens, all in the first frame's input: that is
// no player leaving. A window that opens away (its focus not back) still starts paused.
// The II button is small; a thumb that lands near it, even in the gap above the bricks,
// pauses and launches nothing. Further off, a tap is the game's again.
TEST(Pause, ATapNearThePauseButtonPauses) {
  struct Case {
    float x, y;  // logical pixels
    bool pauses;
  } cases[] = {{682, 31, true},  {590, 20, true},  {700, 105, true},
               {620, 100, true}, {560, 40, false}, {682, 150, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    const auto run = runGame(
        "frames 2\ntap " + std::to_string(c.x / 720) + " " + std::to_string(c.y / 1280) + "\nframes 3\nsnapshot\n",
        playingAt(1));
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lastState()["paused"], c.pauses);
    EXPECT_EQ(run.lastState()["ball"]["vy"] == 0.0, c.pauses) << "a tap the button takes launches nothing";
  }
}

TEST(Pause, TheWindowOpeningDoesNotPause) {
  for (const auto& [input, paused] :
       {std::pair{"input focus-lost\ninput focus-gained\n", false}, std::pair{"input focus-lost\n", true}}) {
    SCOPED_TRACE(input);
    const auto run = runGame(std::string(input) + "frames 5\nsnapshot\n", headlessOptions("SampleScene"));
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lastState()["paused"], paused);
  }
}

TEST(Hud, ShowsTheLevelBeingPlayedFromTheFirstFrame) {
  Options options = playingAt(7);
  options.traceFrames = true;
  const auto run = runGame("frames 1\n", options);
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.states().at(0)["labels"]["LevelNumberLabel"], "LEVEL 7");
}

// The keys work every menu's buttons: the arrows and Tab move a focus, Return presses.
TEST(Menus, KeysPressTheButtonsOfEveryScreen) {
  const auto run = runGame(
      "frames 2\nkey Down\nkey Return\nframes 2\nsnapshot\n"                                            // Menu: Play
      "key Escape\nframes 1\nkey Down\nkey Down\nkey Down\nkey Down\nkey Space\nframes 2\nsnapshot\n",  // pause: Menu
      headlessOptions("Menu"));
  ASSERT_EQ(run.exitCode, 0);
  const auto states = run.states();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0]["scene"], "SampleScene");
  EXPECT_EQ(states[1]["scene"], "Menu");
}

// The arrows go to the nearest button that way on screen, not along the reading order:
// down from the menu's Sound is Leaderboard right under it, not Sign in at the far
// left of the next row.
TEST(Menus, ArrowsGoToTheNearestButtonOnScreen) {
  const auto shown = [](const testing_support::GameRun& run) {
    const auto services = run.events("services");
    return !services.empty() && services.back()["what"] == "display";
  };
  struct Case {
    const char* what;
    const char* scene;
    const char* keys;
    std::function<bool(const testing_support::GameRun&)> pressed;
  };
  const Case cases[] = {
      {"Menu: Play, Quit, Sound, down to Leaderboard", "Menu", "key Down\nkey Right\nkey Down\n", shown},
      {"Menu: Play, Quit, Sound, up to Play", "Menu", "key Down\nkey Down\nkey Right\nkey Up\n",
       [](const auto& run) { return run.scenes().back() == "SampleScene"; }},
      {"pause: Resume, nothing to its right", "SampleScene", "key Escape\nframes 1\nkey Down\nkey Right\n",
       [](const auto& run) {
         const json state = run.lastState();
         return state["paused"] == true && state["labels"].contains("CountdownLabel");  // counting down
       }},
      {"game over: Play again, Quit, right to Leaderboard", "GameOver", "key Down\nkey Down\nkey Right\n", shown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto run =
        runGame(std::string("frames 2\n") + c.keys + "key Return\nseconds 1\nsnapshot\n", headlessOptions(c.scene));
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_TRUE(c.pressed(run));
  }
}
