// Replays: a recorded game, headless or windowed, played again headless gives the same
// bricks, items, scenes, ads and services events in the same frames at the same game
// times; a replay from another build is refused; a task the recording's frame left for
// later is left for later in the replay; the game keeps the last finished games.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "app/build_identity.h"
#include "app/recording.h"
#include "support/command.h"
#include "support/files.h"
#include "support/game_harness.h"

using testing_support::fixture;
using testing_support::GameRun;
using testing_support::headlessOptions;
using testing_support::readFile;
using testing_support::runCommand;
using testing_support::runGame;
using testing_support::scratchDir;

namespace fs = std::filesystem;

namespace {

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// What a replay must give again: every game event with its frame and game time.
std::vector<nlohmann::json> gameEvents(const std::vector<nlohmann::json>& trace) {
  std::vector<nlohmann::json> out;
  for (const auto& e : trace) {
    const std::string kind = e.value("event", "");
    if (kind == "brick" || kind == "drop" || kind == "item" || kind == "scene" || kind == "ad" || kind == "services")
      out.push_back(e);
  }
  return out;
}

std::vector<nlohmann::json> readTrace(const std::string& path) {
  std::vector<nlohmann::json> trace;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) trace.push_back(nlohmann::json::parse(line));
  return trace;
}

GameRun playBack(const std::string& replay) { return runGame(replay, {}); }

void expectSameEvents(const std::vector<nlohmann::json>& played, const std::vector<nlohmann::json>& replayed) {
  ASSERT_EQ(played.size(), replayed.size());
  for (std::size_t i = 0; i < played.size(); ++i) EXPECT_EQ(played[i], replayed[i]) << "event " << i;
}

std::int64_t lastScore(const GameRun& run) {
  const auto bricks = run.events("brick");
  return bricks.empty() ? 0 : bricks.back()["score"].get<std::int64_t>();
}

}  // namespace

TEST(Replay, AHeadlessGameIsReplayedEventByEventAndKept) {
  const testing_support::FixtureLayout wedge(testing_support::kWedgeLayout);
  const std::string dir = scratchDir();
  Options options = headlessOptions();
  options.seed = 3;
  options.record = dir + "/session.replay";
  options.prefs = dir + "/data/settings.json";
  const GameRun played = runGame(readFile(fixture("app/play_then_lose_three_balls.txt")), options);
  ASSERT_EQ(played.exitCode, 0);
  ASSERT_EQ(played.scenes().back(), "GameOver");
  ASSERT_GE(played.events("brick").size(), 3u);
  ASSERT_FALSE(played.events("drop").empty()) << "a power-up should fall in twelve seconds";

  const std::string replay = readFile(options.record);
  EXPECT_NE(replay.find("build " + std::string(buildIdentity()) + "\n"), std::string::npos) << replay;
  const GameRun replayed = playBack(replay);
  ASSERT_EQ(replayed.exitCode, 0);
  expectSameEvents(gameEvents(played.trace), gameEvents(replayed.trace));

  // The finished game's replay is kept beside the leaderboard and ends with that game.
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(dir + "/data/replays")) kept.push_back(entry.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NE(kept[0].filename().string().find("-score-" + std::to_string(lastScore(played)) + ".replay"),
            std::string::npos)
      << kept[0];
  const GameRun keptGame = playBack(readFile(kept[0].string()));
  ASSERT_EQ(keptGame.exitCode, 0);
  EXPECT_EQ(keptGame.scenes().back(), "GameOver");
  EXPECT_EQ(keptGame.events("end").back()["frames"], played.events("scene").back()["frame"].get<int>() + 1)
      << "the kept replay ends with the frame that finished the game";
}

// The window under Xvfb measures its frames on the wall clock; the replay gives each
// frame the duration the window measured.
TEST(Replay, AWindowedGameIsReplayedHeadlessEventByEvent) {
  ASSERT_EQ(std::system("command -v xvfb-run > /dev/null 2>&1"), 0) << "xvfb-run is missing (Debian package xvfb)";
  const std::string dir = scratchDir();
  writeFile(dir + "/play.txt", "frames 5\ntap 0.5 0.5\nautoplay on\nseconds 4\n");
  const auto [status, output] = runCommand(
      "ASAN_OPTIONS=detect_leaks=0 SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software xvfb-run -a -s '-screen 0 "
      "720x1280x24' " +
      std::string(BRICKFALL_BINARY) + " --scene SampleScene --script " + dir + "/play.txt --prefs " + dir +
      "/s.json --trace " + dir + "/window.jsonl --record " + dir + "/window.replay");
  ASSERT_EQ(status, 0) << output;
  const std::string replay = readFile(dir + "/window.replay");
  EXPECT_NE(replay.find("\nframes-us "), std::string::npos) << "measured frames carry their durations";
  const auto windowed = gameEvents(readTrace(dir + "/window.jsonl"));
  ASSERT_GE(windowed.size(), 3u) << "the bot should break bricks in four seconds";
  const GameRun replayed = playBack(replay);
  ASSERT_EQ(replayed.exitCode, 0);
  expectSameEvents(windowed, gameEvents(replayed.trace));
}

TEST(Replay, AReplayFromAnotherBuildIsRefusedNamingBothBuilds) {
  const std::string dir = scratchDir();
  writeFile(dir + "/old.replay", "# recorded elsewhere\nbuild brickfall-0.0-0123456789ab\nseed 1\nframes 10\n");
  const auto [status, output] =
      runCommand(std::string(BRICKFALL_BINARY) + " --headless --script " + dir + "/old.replay");
  EXPECT_EQ(status, 2);
  EXPECT_NE(output.find("old.replay:2:"), std::string::npos) << output;
  EXPECT_NE(output.find("brickfall-0.0-0123456789ab"), std::string::npos) << output;
  EXPECT_NE(output.find(buildIdentity()), std::string::npos) << output;
}

// A replay is outside input: a damaged or crafted line is refused with its line, never
// a crash (a setting name that is not UTF-8 once aborted the game).
TEST(Replay, ADamagedReplayLineIsRefusedWithItsLine) {
  const std::string dir = scratchDir();
  const std::string head = "build " + std::string(buildIdentity()) + "\nseed 1\n";
  for (const std::string line :
       {"setting \xff\xfe 1", "setting timerGuard 99999999999", "setting \xc0\xaf 1", "carry clock 1e300 0",
        "carry clock 5 0.5", "carry generators -1", "carry tasks 1x", "carry ad shown draws 0 shows 0 fill 1 latency 1",
        "carry ad loaded draws 99999999999 shows 0 fill 1 latency 1", "carry ad loading 5 filled draws 1",
        "carry game lives 0", "carry game lives 2147483648", "carry game totalScore 100", "carry game adsGuard 2",
        "carry game forceAddToBall 1 nan", "carry game numLevel 3", "carry weather fine"}) {
    SCOPED_TRACE(line);
    writeFile(dir + "/damaged.replay", head + line + "\nframes 10\n");
    const auto [status, output] =
        runCommand(std::string(BRICKFALL_BINARY) + " --headless --script " + dir + "/damaged.replay");
    EXPECT_EQ(status, 2) << output;
    EXPECT_NE(output.find("damaged.replay:3: " + line.substr(0, line.find(' '))), std::string::npos) << output;
  }
}

// `--record FILE` on a full disk (a file-size limit of 4 KiB, as the disk that cut a
// replay to a 4 KiB fragment): the replay already at FILE stays whole, and the game says
// why it could not write the new one.
TEST(Replay, RecordingOnAFullDiskLeavesTheFileAlreadyThere) {
  const std::string dir = scratchDir();
  const std::string earlier = "# an earlier session\n" + std::string(8192, '#') + "\n";
  writeFile(dir + "/session.replay", earlier);
  const auto [status, output] =
      runCommand("bash -c \"trap '' XFSZ; ulimit -f 4; exec " + std::string(BRICKFALL_BINARY) +
                 " --headless --scene SampleScene --autoplay --seed 3 --max-frames 2000 "
                 "--prefs " +
                 dir + "/data/settings.json --record " + dir + "/session.replay\"");
  EXPECT_EQ(status, 1) << output;
  EXPECT_NE(output.find("cannot write the replay file " + dir + "/session.replay: File too large"), std::string::npos)
      << output;
  EXPECT_EQ(readFile(dir + "/session.replay"), earlier);
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

// Keeps of finished games that a kill cut short leave their temporary files; the next
// start removes those whose process is gone (and the older builds' ".NAME.replay.tmp").
TEST(Replay, AStartRemovesTheTemporaryFilesOfKeepsNoLiveProcessOwns) {
  const std::string dir = scratchDir();
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string live = "20000101-000000-000-score-0.replay.tmp." + std::to_string(getppid()) + ".0";
  fs::create_directories(dir + "/replays");
  for (const std::string& name : {"20000101-000000-000-score-150.replay.tmp." + std::to_string(gone) + ".2",
                                  std::string(".20000101-000001-000-score-0.replay.tmp"), live})
    writeFile(dir + "/replays/" + name, "");
  Options options = headlessOptions();
  options.prefs = dir + "/settings.json";
  ASSERT_EQ(runGame("frames 2\n", options).exitCode, 0);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir + "/replays")) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{live});
}

// A windowed frame may leave a task for later while its work still runs (the ad's
// picture being read); its replay says so, and the task lands in the same later frame.
TEST(Replay, ATaskLeftForLaterInTheRecordingIsLeftForLaterInTheReplay) {
  const std::string start = "build " + std::string(buildIdentity()) + "\nseed 2\nscene SampleScene\n";
  const GameRun onTime = playBack(start + "frames 200\n");
  const auto loaded = [](const GameRun& run) {
    for (const auto& e : run.events("ad"))
      if (e["what"] == "loaded") return e["frame"].get<int>();
    return -1;
  };
  const int frame = loaded(onTime);
  ASSERT_GT(frame, 0);
  // The ad's picture is the first background work of the run.
  const GameRun late = playBack(start + "frames " + std::to_string(frame) + "\nlate 0\nframes 1\nlate 0\nframes 10\n");
  EXPECT_EQ(loaded(late), frame + 2);
}

TEST(Replay, TheGameKeepsTheLastTwentyFinishedGames) {
  const testing_support::FixtureLayout wedge(testing_support::kWedgeLayout);
  const std::string dir = scratchDir();
  fs::create_directories(dir + "/replays");
  for (int i = 0; i < 22; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "/replays/20000101-0000%02d-000-score-0.replay", i);
    writeFile(dir + name, "frames 1\n");
  }
  Options options = headlessOptions();
  options.seed = 3;  // the bot keeps its ball through the script's twelve seconds
  options.prefs = dir + "/settings.json";
  ASSERT_EQ(runGame(readFile(fixture("app/play_then_lose_three_balls.txt")), options).exitCode, 0);
  std::vector<std::string> kept;
  for (const auto& entry : fs::directory_iterator(dir + "/replays")) kept.push_back(entry.path().filename().string());
  std::sort(kept.begin(), kept.end());
  ASSERT_EQ(kept.size(), 20u);
  EXPECT_EQ(kept.front(), "20000101-000003-000-score-0.replay") << "the oldest go first";
  EXPECT_EQ(kept.back().rfind("2000", 0), std::string::npos) << "the new game is kept: " << kept.back();
}

namespace {

// The games of a run: each game's events, from the playing scene that began it to the
// end screen that finished it, without their frame numbers (a game's own replay counts
// frames from its start) or the leaderboard's answers (one may land as the next game
// begins). A game the run cut short is left out.
std::vector<std::vector<nlohmann::json>> gamesOf(const std::vector<nlohmann::json>& trace) {
  std::vector<std::vector<nlohmann::json>> games(1);
  bool ended = false;
  for (nlohmann::json e : gameEvents(trace)) {
    const bool scene = e["event"] == "scene";
    if (e["event"] == "services" || (ended && !(scene && e["name"] == "SampleScene"))) continue;
    if (std::exchange(ended, false)) games.emplace_back();
    e.erase("frame");
    games.back().push_back(e);
    ended = scene && (e["name"] == "GameOver" || e["name"] == "GameFinished");
  }
  if (!ended) games.pop_back();
  return games;
}

std::int64_t keptScore(const fs::path& file) {
  const std::string name = file.filename().string();
  return std::stoll(name.substr(name.find("-score-") + 7));
}

}  // namespace

// Each finished game of a session is kept on its own, and its file alone plays that
// game again: every brick, power-up, scene and ad event at the same game time, to the
// same score and end screen, whatever the games before it left behind (the generators
// and the physics world they used, an ad loaded or armed, an interlude still counting
// down). A daily session's Play again is another attempt at the day's game. Over the
// session the kept files add up to about the recording, not a copy of it per game.
TEST(Replay, EachGameOfASessionIsKeptAloneAndPlaysAloneToItsEnd) {
  struct Session {
    const char* name;
    std::uint64_t seed;
    std::optional<std::string> daily;
  };
  // The novice bot, playing as the end screens come by pressing Play again; seed 5 loses
  // a ball in the frame its last life goes, leaving an interlude's signal raised.
  for (const Session& session : {Session{"ordinary", 5, std::nullopt}, Session{"daily", 3, "2026-12-25"}}) {
    SCOPED_TRACE(session.name);
    const std::string dir = scratchDir();
    Options options = headlessOptions();
    options.seed = session.seed;
    options.daily = session.daily;
    options.autoplay = true;
    options.botSkill = BotSkill::Novice;
    options.frameDt = 0.1;
    options.prefs = dir + "/settings.json";
    options.record = dir + "/session.replay";
    const GameRun played = runGame("seconds 1200\n", options);
    ASSERT_EQ(played.exitCode, 0);
    const auto games = gamesOf(played.trace);
    ASSERT_GE(games.size(), 3u) << "the bot finishes several games in 20 minutes";

    std::vector<fs::path> kept;
    std::uintmax_t keptBytes = 0;
    for (const auto& entry : fs::directory_iterator(dir + "/replays")) {
      kept.push_back(entry.path());
      keptBytes += entry.file_size();
    }
    ASSERT_EQ(kept.size(), games.size());
    std::set<std::size_t> matched;
    for (const fs::path& file : kept) {
      const std::string replay = readFile(file.string());
      if (session.daily) {
        EXPECT_NE(replay.find("\ndaily " + *session.daily + "\n"), std::string::npos) << file;
      }
      const GameRun alone = playBack(replay);
      ASSERT_EQ(alone.exitCode, 0) << file;
      const auto replayed = gamesOf(alone.trace);
      ASSERT_EQ(replayed.size(), 1u) << file << " holds one game";
      EXPECT_EQ(lastScore(alone), keptScore(file)) << file;
      const auto game = std::find(games.begin(), games.end(), replayed[0]);
      EXPECT_NE(game, games.end()) << file << " plays a game of the session exactly";
      if (game != games.end()) matched.insert(static_cast<std::size_t>(game - games.begin()));
    }
    EXPECT_EQ(matched.size(), games.size()) << "every game is kept";
    const std::uintmax_t recorded = fs::file_size(options.record);
    EXPECT_LT(keptBytes, recorded + games.size() * 1024) << "each game once, with a head of its own";
  }
}

// A long session once wrote the whole recording again at every game over (5.4 GB over
// 40 hours for a 37.5 MB recording): a game's replay is its own part of the recording,
// written once, under a head that says where it began.
TEST(Replay, ALaterGameIsKeptAsItsOwnPartOfTheRecording) {
  const std::string dir = scratchDir() + "/replays";
  engine::MainThreadQueue queue(engine::MainThreadQueue::WorkMode::Inline);
  engine::Log log;
  std::vector<std::string> warnings;
  log.setEchoToStderr(false);
  log.setListener([&](engine::LogLevel, const std::string& text) { warnings.push_back(text); });
  engine::headless::ReplayStart start;
  start.build = buildIdentity();
  start.seed = 1;
  start.scene = "SampleScene";
  SessionRecording recording(start, dir, queue, log);
  auto play = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      engine::InputEvent move{engine::InputEvent::Kind::PointerMove, {static_cast<float>(i % 700), 10.0f}, {}, false};
      recording.frame(i % 7 == 0 ? 0.1 : 1.0 / 60.0, {move}, {});
    }
  };
  auto keptNow = [&] {
    queue.drainDue(1e9);
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
  };
  play(500);
  recording.gameFinished(150, false);
  for (int i = 0; i < 30; ++i) recording.frame(0.1, {}, {});  // the end screen, at another frame length
  start.carried = {"clock 12.5 0.005"};
  recording.gameStarted(start);
  const std::string before = recording.text();
  play(500);
  const FinishedGame later = recording.gameFinished(300, true);
  const auto kept = keptNow();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(readFile(kept[0].string()), before.substr(0, readFile(kept[0].string()).size()))
      << "the first game's replay starts with the session";
  const std::string own = readFile(kept[1].string());
  EXPECT_EQ(own, later.replay);
  const std::string part = recording.text().substr(before.size());
  ASSERT_EQ(own.substr(own.size() - part.size()), part) << "the game's frames, and only them";
  const std::string head = own.substr(0, own.size() - part.size());
  EXPECT_NE(head.find("\ncarry clock 12.5 0.005\nframe-dt 0.10000000000000001\n"), std::string::npos)
      << "its head carries what it began from, and the frame length standing then: " << head;
  EXPECT_LT(head.size(), 512u);
  EXPECT_TRUE(warnings.empty());
}

// The settings the game found are part of the replay (here: the tutorial tips already
// seen), and playing it touches none of the player's files.
TEST(Replay, AReplayPlaysOnItsOwnSettingsAndLeavesThePlayersFilesAlone) {
  const std::string dir = scratchDir();
  writeFile(dir + "/settings.json", "{\"timerGuard\": 1}\n");
  Options options = headlessOptions();
  options.prefs = dir + "/settings.json";
  options.record = dir + "/tips-seen.replay";
  const GameRun played = runGame("tap 0.5 0.5\nseconds 3\nsnapshot\n", options);
  ASSERT_EQ(played.exitCode, 0);
  EXPECT_EQ(played.lastState()["objects"].value("textTip", 0), 0);
  const std::string replay = readFile(options.record);
  EXPECT_NE(replay.find("\nsetting timerGuard 1\n"), std::string::npos) << replay;

  const std::string other = scratchDir();
  writeFile(other + "/settings.json", "{}\n");
  Options playerOptions;
  playerOptions.prefs = other + "/settings.json";
  const GameRun replayed = runGame(replay + "snapshot\n", playerOptions);
  ASSERT_EQ(replayed.exitCode, 0);
  EXPECT_EQ(replayed.lastState()["objects"].value("textTip", 0), 0) << "the tips were seen in the recorded game";
  EXPECT_EQ(readFile(other + "/settings.json"), "{}\n");
  EXPECT_FALSE(fs::exists(other + "/leaderboard.sqlite3"));
  EXPECT_FALSE(fs::exists(other + "/replays"));
}
