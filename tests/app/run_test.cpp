// Whole runs: bad input refused with a clear message and the right exit status,
// traces that repeat byte for byte, and screenshots from both the headless and the
// windowed path checked at known pixels.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/sdl_backends.h"
#include "platform/gameservices/leaderboard_store.h"
#include "play/level_layouts.h"
#include "support/command.h"
#include "support/files.h"
#include "support/game_harness.h"

using testing_support::CommandOutput;
using testing_support::fixture;
using testing_support::headlessOptions;
using testing_support::readFile;
using testing_support::runCommand;
using testing_support::runGame;
using testing_support::scratchDir;

namespace {

CommandOutput runBinary(const std::string& args) { return runCommand(std::string(BRICKFALL_BINARY) + " " + args); }

struct Pixel {
  int r, g, b;
};

class Picture {
 public:
  explicit Picture(const std::string& path) : surface_(IMG_Load(path.c_str())) {
    if (surface_) converted_ = SDL_ConvertSurfaceFormat(surface_, SDL_PIXELFORMAT_RGBA32, 0);
  }
  ~Picture() {
    SDL_FreeSurface(converted_);
    SDL_FreeSurface(surface_);
  }
  bool loaded() const { return converted_ != nullptr; }
  int width() const { return converted_->w; }
  int height() const { return converted_->h; }
  Pixel at(int x, int y) const {
    const auto* row = static_cast<const Uint8*>(converted_->pixels) + y * converted_->pitch;
    return {row[x * 4], row[x * 4 + 1], row[x * 4 + 2]};
  }

 private:
  SDL_Surface* surface_ = nullptr;
  SDL_Surface* converted_ = nullptr;
};

bool isPink(Pixel p) { return p.r > 180 && p.g < 140 && p.b > 60; }
bool isGreen(Pixel p) { return p.g > p.r + 40 && p.g > 90; }

struct ScreenPoint {
  int x, y;
};

// The centre of a brick in level 1's top row that has one, on the 720 x 1280 screen:
// the columns are 56 px apart about x = 360, the rows 36 px from y = 54 down.
ScreenPoint topBrickOfLevelOne() {
  for (int r = 0; r < kLayoutRows; ++r)
    for (int c = -5; c <= 5; ++c)
      if (layoutCell(1, c, r) != '.') return {360 + 56 * c, 54 + 36 * r};
  ADD_FAILURE() << "level 1 has no bricks";
  return {};
}

}  // namespace

TEST(Run, BadInputIsRefusedWithItsNameAndStatus) {
  struct Case {
    std::string args;
    int status;
    std::vector<std::string> mentions;
  };
  const std::string prefs = " --prefs " + scratchDir() + "/s.json";
  const std::vector<Case> cases = {
      {"--headless --frame-dt -1", 2, {"--frame-dt"}},
      {"--headless --script " + fixture("app/bad_command.txt") + prefs, 2, {"bad_command.txt:3", "wobble"}},
      {"--headless --script /nonexistent/script.txt" + prefs, 2, {"/nonexistent/script.txt"}},
      {"--headless --max-frames 1 --scene " + fixture("app/broken_field.json") + prefs,
       1,
       {"broken_field.json", "object 'Ball'", "field 'bounceForce'"}},
      {"--headless --max-frames 1 --scene NoSuchScene" + prefs, 1, {"NoSuchScene.json"}},
  };
  for (const Case& c : cases) {
    const CommandOutput out = runBinary(c.args);
    EXPECT_EQ(out.status, c.status) << c.args << "\n" << out.text;
    for (const auto& word : c.mentions) EXPECT_NE(out.text.find(word), std::string::npos) << out.text;
  }
}

TEST(Run, ABrokenScriptStopsBeforeTheFirstFrame) {
  const auto run = runGame("frames 1\nexpect state.lives = 3\n", headlessOptions());
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(run.scenes().empty());
}

TEST(Run, AFailedExpectationEndsTheRunWithStatus1) {
  const auto run = runGame("frames 1\nexpect state.lives == 2\nframes 100\n", headlessOptions());
  EXPECT_EQ(run.exitCode, 1);
  ASSERT_FALSE(run.events("end").empty());
  EXPECT_EQ(run.events("end").back()["reason"], "error");
  EXPECT_EQ(run.events("end").back()["frames"], 1);
}

TEST(Run, TheSameSeedRepeatsTheTraceByteForByte) {
  const std::string dir = scratchDir();
  auto play = [&](int seed, const std::string& name) {
    const std::string trace = dir + "/" + name;
    const CommandOutput out =
        runBinary("--headless --scene SampleScene --seed " + std::to_string(seed) + " --script " +
                  fixture("app/replay.txt") + " --prefs " + dir + "/" + name + ".prefs --trace " + trace);
    EXPECT_EQ(out.status, 0) << out.text;
    return readFile(trace);
  };
  const std::string first = play(5, "a"), second = play(5, "b"), other = play(6, "c");
  EXPECT_GT(first.size(), 1000u);
  EXPECT_EQ(first, second);
  EXPECT_NE(first, other);
}

// With --trace-frames each frame's state is traced before the frame ends, so the frame
// that switches scenes still shows the scene it leaves; the bricks are listed one by one.
TEST(Run, FrameStatesShowTheLastFrameOfASceneAndEveryBrick) {
  Options options = headlessOptions("Menu");
  options.traceFrames = true;
  options.level = 2;
  const auto run = runGame("frames 2\nclick PlayButton\nframes 1\n", options);
  ASSERT_EQ(run.exitCode, 0);
  const auto scenes = run.events("scene");
  ASSERT_EQ(scenes.size(), 2u);
  const auto switchFrame = scenes[1]["frame"];
  std::vector<nlohmann::json> atSwitch, after;
  for (const auto& state : run.states()) {
    if (state["frame"] == switchFrame) atSwitch.push_back(state);
    if (state["frame"] > switchFrame) after.push_back(state);
  }
  ASSERT_EQ(atSwitch.size(), 1u);
  EXPECT_EQ(atSwitch[0]["t"], scenes[1]["t"]) << "the state of the switching frame itself";
  EXPECT_EQ(atSwitch[0]["scene"], "Menu");
  EXPECT_EQ(atSwitch[0]["labels"]["Title"], "BRICKFALL");
  EXPECT_EQ(atSwitch[0]["bricks"].size(), 0u);

  ASSERT_FALSE(after.empty());
  const auto& field = after.front();
  EXPECT_EQ(field["scene"], "SampleScene");
  ASSERT_EQ(field["bricks"].size(), field["objects"]["obstacle"].get<std::size_t>());
  for (const auto& brick : field["bricks"]) {
    EXPECT_GE(brick["index"].get<int>(), 0);
    EXPECT_GE(brick["imageLayers"].get<int>(), 1);
    EXPECT_TRUE(brick["indestructible"].is_boolean());
    EXPECT_FALSE(brick["sprite"].get<std::string>().empty());
  }
  const auto withItems = std::count_if(field["bricks"].begin(), field["bricks"].end(),
                                       [](const nlohmann::json& b) { return b["itemIndex"].get<int>() > 0; });
  EXPECT_EQ(withItems, 14) << "two of each of the seven power-ups";
}

TEST(Run, HeadlessScreenshotShowsTheSceneAtKnownPixels) {
  const std::string shot = scratchDir() + "/pixels.png";
  SdlBackends media;
  const auto run = runGame("frames 1\nscreenshot " + shot + "\n", headlessOptions(fixture("app/pixels.json")), &media);
  ASSERT_EQ(run.exitCode, 0);
  Picture picture(shot);
  ASSERT_TRUE(picture.loaded());
  ASSERT_EQ(picture.width(), 720);
  ASSERT_EQ(picture.height(), 1280);
  const Pixel corner = picture.at(5, 5);
  EXPECT_EQ(corner.r, 20);
  EXPECT_EQ(corner.g, 30);
  EXPECT_EQ(corner.b, 40);
  EXPECT_TRUE(isGreen(picture.at(200, 320)));  // the brick at (-2, 4)
  EXPECT_TRUE(isPink(picture.at(480, 1040)));  // the paddle at (1.5, -5), scaled 2
  EXPECT_TRUE(isPink(picture.at(370, 1040)));  // ... which reaches 128 px either side
  EXPECT_FALSE(isPink(picture.at(340, 1040)));
  int ink = 0;
  for (int x = 280; x < 440; ++x) {
    const Pixel p = picture.at(x, 1100);
    if (p.r > 200 && p.g > 200 && p.b > 200) ++ink;
  }
  EXPECT_GT(ink, 10);  // the caption
}

// The media libraries (SDL and the dozens of libraries its pictures, fonts and sound
// bring) live in a module of their own: a headless run maps none of them, and the
// first screenshot loads them. Nor does a run without a scoreboard map libcurl.
TEST(Run, OnlyARunThatShowsSomethingLoadsTheMediaLibraries) {
  const std::string dir = scratchDir();
  const std::string run = "LD_DEBUG=files " + std::string(BRICKFALL_BINARY) +
                          " --headless --scene SampleScene --max-frames 3 --prefs " + dir + "/s.json";
  const CommandOutput headless = runCommand(run);
  ASSERT_EQ(headless.status, 0) << headless.text;
  ASSERT_NE(headless.text.find("libbox2d"), std::string::npos) << "the loader's report is missing:\n" << headless.text;
  EXPECT_EQ(headless.text.find("brickfall-media"), std::string::npos);
  EXPECT_EQ(headless.text.find("libSDL2"), std::string::npos);
  EXPECT_EQ(headless.text.find("libcurl"), std::string::npos);

  const CommandOutput screenshot = runCommand(run + " --screenshot " + dir + "/shot.png");
  ASSERT_EQ(screenshot.status, 0) << screenshot.text;
  EXPECT_NE(screenshot.text.find("brickfall-media"), std::string::npos);
  EXPECT_NE(screenshot.text.find("libSDL2"), std::string::npos);
}

// The menu as a returning player sees it: a saved run offered beside Play, the note
// of a sign-in, and then the leaderboard with the player's own row marked.
TEST(Run, HeadlessScreenshotsShowTheResumeButtonTheSignInNoteAndTheOwnRow) {
  struct Shots {
    std::string menu, board;
  };
  auto play = [](bool returning) {
    const std::string dir = scratchDir();
    Options options = headlessOptions("Menu");
    options.prefs = dir + "/settings.json";
    std::ofstream(options.prefs) << (returning ? R"({"runLevel": 12, "runScore": 45150, "runLives": 2,
                                                   "playerName": "Ann"})"
                                               : R"({"playerName": "Ann"})");
    std::ifstream config(std::string(BRICKFALL_ASSETS_DIR) + "/config.json");
    const std::string board = nlohmann::json::parse(config)["settings"]["leaderboard_highscores"];
    gameservices::LeaderboardStore store(dir + "/leaderboard.sqlite3");
    for (auto [player, score] : {std::pair{"Bob", 98000}, {"Cleo", 76500}, {"Ann", 45150}, {"Dmitri", 41200}})
      store.submit(board, player, score);
    const Shots shots{dir + "/menu.png", dir + "/board.png"};
    SdlBackends media;
    const std::string signIn = returning ? "click SignInButton\nseconds 0.5\n" : "seconds 0.55\n";
    const auto run = runGame("frames 1\n" + signIn + "screenshot " + shots.menu +
                                 "\nclick HighscoresButton\nseconds 1\nscreenshot " + shots.board + "\n",
                             options, &media);
    EXPECT_EQ(run.exitCode, 0);
    return shots;
  };
  const Shots returning = play(true), fresh = play(false);

  // Gold text in a band of rows.
  auto goldInk = [](const Picture& p, int top, int bottom, int left = 0, int right = 720) {
    int ink = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) {
        const Pixel c = p.at(x, y);
        if (c.r > 200 && c.g > 160 && c.b < 140) ++ink;
      }
    return ink;
  };
  const Picture menu(returning.menu), plainMenu(fresh.menu);
  ASSERT_TRUE(menu.loaded() && plainMenu.loaded());
  EXPECT_TRUE(isPink(menu.at(160, 620))) << "the resume button's panel";
  EXPECT_FALSE(isPink(plainMenu.at(160, 620))) << "no saved run, no resume button";
  EXPECT_TRUE(isPink(menu.at(200, 727)) && isPink(plainMenu.at(200, 727))) << "Play below it either way";
  EXPECT_GT(goldInk(menu, 1210, 1250), 200) << "the sign-in note";
  EXPECT_EQ(goldInk(plainMenu, 1210, 1250), 0);

  // Rows stand 66 pixels apart from y 340; Ann is third, and only her row is marked.
  const Picture board(returning.board);
  ASSERT_TRUE(board.loaded());
  const Pixel marked = board.at(88, 472), plain = board.at(88, 406);
  EXPECT_GT(marked.r, plain.r + 20) << "the own row's backdrop";
  EXPECT_GT(goldInk(board, 452, 492, 100, 620), 300) << "the own row in gold";
  EXPECT_EQ(goldInk(board, 386, 426, 100, 620), 0) << "another player's row";
}

// The first frame a player sees of a scene already shows what its behaviours set on
// their first frame (labels, the tips gone, the counts): the frame state of each new
// scene's first frame equals its second, and so do their screenshots. A switch frame
// still shows the scene it leaves.
TEST(Run, EveryScenesFirstFrameShowsItsRealState) {
  const std::string dir = scratchDir();
  {
    std::ofstream prefs(dir + "/settings.json");
    prefs << "{\"timerGuard\": 1}";  // the tips were seen once: they go at the start
  }
  const std::string loseBall = fixture("game/flow/lose_ball.json"), clearLevel = fixture("game/flow/clear_level.json");
  struct Flow {
    std::string start;
    std::string script;
    std::vector<std::string> scenes;  // entered in this order after the start
  };
  const Flow flows[] = {
      {loseBall, "frames 1\ntap 0.5 0.5\n", {"Continue", "SampleScene"}},
      {clearLevel, "frames 1\ntap 0.5 0.5\n", {"LevelUp", "SampleScene"}},
      {"Menu", "frames 2\nclick PlayButton\n", {"SampleScene"}},
  };
  SdlBackends media;
  for (const Flow& flow : flows) {
    SCOPED_TRACE(flow.start);
    std::string script = flow.script;
    for (const std::string& scene : flow.scenes)
      script += "until " + scene + " 10\nframes 1\nscreenshot " + dir + "/" + scene + "-1.png\nframes 1\nscreenshot " +
                dir + "/" + scene + "-2.png\n";
    Options options = headlessOptions(flow.start);
    options.prefs = dir + "/settings.json";
    options.traceFrames = true;
    const auto run = runGame(script, options, &media);
    ASSERT_EQ(run.exitCode, 0);
    const auto loads = run.events("scene");
    const auto states = run.states();
    for (std::size_t i = 1; i < loads.size(); ++i) {
      const auto frame = loads[i]["frame"].get<long long>();
      const std::string scene = loads[i]["name"];
      SCOPED_TRACE(scene);
      auto stateAt = [&](long long f) {
        for (const auto& state : states)
          if (state["frame"] == f) return state;
        ADD_FAILURE() << "no state for frame " << f;
        return nlohmann::json();
      };
      EXPECT_NE(stateAt(frame)["scene"], scene) << "the switch frame shows the scene it leaves";
      const auto first = stateAt(frame + 1), second = stateAt(frame + 2);
      EXPECT_EQ(first["scene"], scene);
      EXPECT_EQ(first["labels"], second["labels"]);
      EXPECT_EQ(first["objects"], second["objects"]);
    }
    for (const std::string& scene : flow.scenes) {
      SCOPED_TRACE(scene);
      EXPECT_TRUE(readFile(dir + "/" + scene + "-1.png") == readFile(dir + "/" + scene + "-2.png"))
          << "the first frame differs from the second";
    }
  }
}

// The window under Xvfb: a tap goes in through SDL's touch events, the ball leaves,
// and the window's screenshot (at the window's size, 85 % of the display's height)
// shows the field.
TEST(Run, WindowedGameTakesATapAndShowsTheField) {
  ASSERT_EQ(std::system("command -v xvfb-run > /dev/null 2>&1"), 0) << "xvfb-run is missing (Debian package xvfb)";
  const std::string dir = scratchDir();
  {
    std::ofstream script(dir + "/tap.txt");
    script << "frames 5\ntap 0.5 0.5\nframes 3\nsnapshot\nscreenshot " << dir << "/window.png\n";
  }
  // Display drivers leak a little on their own; sanitizer builds should not count it.
  const CommandOutput out = runCommand(
      "ASAN_OPTIONS=detect_leaks=0 SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software xvfb-run -a -s '-screen 0 "
      "720x1280x24' " +
      std::string(BRICKFALL_BINARY) + " --scene SampleScene --script " + dir + "/tap.txt --prefs " + dir +
      "/s.json --trace " + dir + "/trace.jsonl");
  ASSERT_EQ(out.status, 0) << out.text;
  const std::string trace = readFile(dir + "/trace.jsonl");
  const auto state = trace.find("\"event\":\"state\"");
  ASSERT_NE(state, std::string::npos) << trace;
  EXPECT_NE(trace.find("\"vy\":12.0", state), std::string::npos) << "the tap did not launch the ball";

  Picture picture(dir + "/window.png");
  ASSERT_TRUE(picture.loaded());
  ASSERT_EQ(picture.width(), 612);
  ASSERT_EQ(picture.height(), 1088);
  const auto at = [&](int x, int y) { return picture.at(x * 612 / 720, y * 612 / 720); };  // screen pixels
  // World heights on the screen, below the HUD band the playing scene's camera leaves.
  std::ifstream sceneFile(testing_support::gameAssetsDir() + "/scenes/SampleScene.json");
  const float cameraY = nlohmann::json::parse(sceneFile)["camera"]["position"][1];
  const auto screenY = [cameraY](float worldY) { return static_cast<int>((8.0f + cameraY - worldY) * 80.0f); };
  EXPECT_TRUE(isPink(at(360, screenY(-6.6f))));  // the paddle
  const ScreenPoint top = topBrickOfLevelOne();  // where it is with the camera at rest
  const Pixel brick = at(top.x, top.y + static_cast<int>(cameraY * 80.0f));
  EXPECT_GT(brick.r + brick.g + brick.b, 160);  // any of the six colours, not the navy background
  const Pixel empty = at(30, 640);              // by the left wall under the bricks: background
  EXPECT_LT(empty.r + empty.g + empty.b, 150);
}

// A windowed start says nothing unless something is wrong: at most the one line that
// there is no sound (the sound libraries' own complaints are kept off the console);
// the info lines show with --verbose, and the trace has them all, the window's own too
// (Xvfb's OpenGL draws on the CPU, which the window turns down).
TEST(Run, WindowedStartIsQuietUnlessVerbose) {
  const std::string dir = scratchDir();
  const std::string window = "ASAN_OPTIONS=detect_leaks=0 xvfb-run -a " + std::string(BRICKFALL_BINARY) +
                             " --max-frames 5 --prefs " + dir + "/s.json";
  const CommandOutput quiet = runCommand(window);
  ASSERT_EQ(quiet.status, 0) << quiet.text;
  std::istringstream lines(quiet.text);
  for (std::string line; std::getline(lines, line);)
    EXPECT_EQ(line.rfind("brickfall: warning: no sound: ", 0), 0u) << "unexpected console line: " << line;

  const CommandOutput verbose = runCommand(window + " --verbose --trace " + dir + "/trace.jsonl");
  ASSERT_EQ(verbose.status, 0) << verbose.text;
  EXPECT_NE(verbose.text.find("brickfall: info: "), std::string::npos) << verbose.text;
  EXPECT_NE(readFile(dir + "/trace.jsonl").find("drawing in software"), std::string::npos);
}
