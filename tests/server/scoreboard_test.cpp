// The scoreboard end to end on 127.0.0.1, on SQLite and on PostgreSQL (a cluster of the
// test's own in a temporary folder): a game played to game over with --scoreboard is on
// the board; forged, cut-short and broken submissions are refused; accepted scores
// survive the server being killed; reports wait on disk while the server is away; a
// daily run counts only on its day's seed and on its day; the bests' replays are served.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "platform/gameservices/score_signature.h"
#include "postgres_cluster.h"
#include "server_process.h"
#include "state/daily_run.h"
#include "support/game_harness.h"

using nlohmann::json;
using server_testing::PostgresCluster;
using server_testing::RawClient;
using server_testing::readFile;
using server_testing::RefusedPort;
using server_testing::ServerProcess;
using server_testing::shell;
using testing_support::fixture;
using testing_support::scratchDir;
namespace fs = std::filesystem;

namespace {

constexpr const char* kLeaderboard = "CgkI4ZbrqPgBEAIQAQ";  // the game's, from its config

struct Played {
  std::int64_t score = 0;  // the last brick's
  std::string replay;
  std::string output;
  std::vector<json> trace;
};

// The short game to game over: three balls lost at the left wall (each seed another game).
Played playToGameOver(const std::string& dir, const std::string& extraFlags = "", const std::string& player = "tester",
                      int seed = 9, const std::string& script = "server/lose_three_balls.txt") {
  Played played;
  const int status =
      shell("USER=" + player + " " + std::string(BRICKFALL_BINARY) + " --headless --scene SampleScene --seed " +
                std::to_string(seed) + " --script " + fixture(script) + " --prefs " + dir + "/settings.json --record " +
                dir + "/game.replay --trace " + dir + "/trace.jsonl " + extraFlags,
            &played.output);
  EXPECT_EQ(status, 0) << played.output;
  std::ifstream trace(dir + "/trace.jsonl");
  for (std::string line; std::getline(trace, line);) {
    played.trace.push_back(json::parse(line));
    if (played.trace.back()["event"] == "brick") played.score = played.trace.back()["score"];
  }
  played.replay = readFile(dir + "/game.replay");
  return played;
}

// A device's key of the tests' own.
const gameservices::DeviceKey& deviceKey(const std::string& name = "device") {
  static std::map<std::string, gameservices::DeviceKey> keys;
  if (!keys.count(name)) {
    std::string error;
    const auto key = gameservices::DeviceKey::loadOrCreate(scratchDir() + "/" + name + ".key", error);
    EXPECT_TRUE(key) << error;
    keys.emplace(name, *key);
  }
  return keys.at(name);
}

// A report as the game sends it, signed by `key` (none: unsigned).
json submission(const std::string& player, std::int64_t score, const std::string& replay,
                const gameservices::DeviceKey* key = &deviceKey()) {
  json body{{"player", player}, {"leaderboard", kLeaderboard}, {"score", score}, {"replay", replay}};
  if (!key) return body;
  body["key"] = key->publicKeyHex();
  body["signature"] =
      key->signHex(gameservices::signedScoreText(kLeaderboard, player, score, gameservices::sha256Hex(replay)));
  return body;
}

struct Answer {
  int status = 0;
  json body;
};

Answer post(const ServerProcess& server, const std::string& body, const std::string& path = "/v1/scores") {
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(60, 0);
  const auto res = client.Post(path.c_str(), body, "application/json");
  if (!res) return {};
  return {res->status, json::parse(res->body, nullptr, false)};
}

Answer get(const ServerProcess& server, const std::string& path) {
  httplib::Client client("127.0.0.1", server.port());
  const auto res = client.Get(path.c_str());
  if (!res) return {};
  return {res->status, json::parse(res->body, nullptr, false)};
}

std::string topPath(int limit = 10) {
  return "/v1/leaderboards/" + std::string(kLeaderboard) + "?limit=" + std::to_string(limit);
}

std::size_t filesIn(const std::string& dir) {
  std::error_code ec;
  std::size_t n = 0;
  for (const auto& entry : fs::directory_iterator(dir, ec)) n += entry.is_regular_file() ? 1 : 0;
  return n;
}

class Scoreboard : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    dir_ = scratchDir();
    if (GetParam() == "sqlite") {
      database_ = dir_ + "/scores.sqlite3";
      return;
    }
    PostgresCluster& cluster = PostgresCluster::get();
    if (!cluster.unavailable().empty()) GTEST_SKIP() << "PostgreSQL tests skipped: " << cluster.unavailable();
    ASSERT_EQ(cluster.failed(), "") << "an installed PostgreSQL must start";
    database_ = cluster.database();
  }
  std::string dir_;
  std::string database_;
};

TEST_P(Scoreboard, AGameToGameOverWithTheScoreboardIsOnTheBoard) {
  ServerProcess server(database_, dir_);
  ASSERT_GT(server.port(), 0) << server.log();
  const Played played = playToGameOver(dir_, "--scoreboard " + server.url());
  ASSERT_GT(played.score, 0);
  const Answer top = get(server, topPath());
  ASSERT_EQ(top.status, 200) << server.log();
  ASSERT_EQ(top.body["scores"].size(), 1u) << top.body;
  EXPECT_EQ(top.body["scores"][0]["player"], "tester");
  EXPECT_EQ(top.body["scores"][0]["score"], played.score);
  const Answer mine = get(server, "/v1/leaderboards/" + std::string(kLeaderboard) + "/players/tester");
  EXPECT_EQ(mine.status, 200);
  EXPECT_EQ(mine.body["rank"], 1);
  EXPECT_EQ(filesIn(dir_ + "/outbox"), 0u) << "a report the server took leaves the outbox";
  EXPECT_EQ(get(server, "/v1/leaderboards/" + std::string(kLeaderboard) + "/players/nobody").status, 404);
}

// A later game of a session is kept with a replay of its own, which the server plays
// alone to that game's score; one that claims to begin with more lives is refused.
TEST_P(Scoreboard, ALaterGameOfASessionCountsOnItsOwnReplay) {
  ServerProcess server(database_, dir_);
  ASSERT_GT(server.port(), 0) << server.log();
  const std::string game = readFile(fixture("server/lose_three_balls.txt"));
  std::ofstream(dir_ + "/session.txt") << game << "click ContinueButton\nframes 2\n" << game;
  std::string output;
  ASSERT_EQ(shell(std::string(BRICKFALL_BINARY) + " --headless --scene SampleScene --seed 9 --script " + dir_ +
                      "/session.txt --prefs " + dir_ + "/settings.json",
                  &output),
            0)
      << output;
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(dir_ + "/replays")) kept.push_back(entry.path());
  ASSERT_EQ(kept.size(), 2u);
  std::sort(kept.begin(), kept.end());
  const std::string later = readFile(kept[1].string());
  ASSERT_NE(later.find("\ncarry game lives 3\n"), std::string::npos) << later.substr(0, 800);
  const std::string name = kept[1].filename().string();
  const std::int64_t score = std::stoll(name.substr(name.find("-score-") + 7));
  ASSERT_GT(score, 0);
  const Answer taken = post(server, submission("later", score, later).dump());
  EXPECT_EQ(taken.status, 201) << taken.body << server.log();
  std::string moreLives = later;
  moreLives.replace(moreLives.find("carry game lives 3"), 18, "carry game lives 9");
  const Answer refused = post(server, submission("later", score, moreLives).dump());
  EXPECT_EQ(refused.status, 422) << refused.body;
  EXPECT_EQ(refused.body.value("reason", ""), "not a whole game") << refused.body;
}

TEST_P(Scoreboard, ForgedCutShortAndBrokenSubmissionsAreRefused) {
  ServerProcess server(database_, dir_);
  ASSERT_GT(server.port(), 0) << server.log();
  const Played played = playToGameOver(dir_);
  ASSERT_GT(played.score, 0);
  const std::string& replay = played.replay;
  const std::size_t half = replay.find('\n', replay.size() / 2) + 1;
  std::string otherBuild = replay;
  otherBuild.replace(otherBuild.find("build ") + 6, 9, "brickfool");  // another build's name
  struct Case {
    const char* name;
    std::string body;
    int status;
    const char* reason;
  };
  const Case cases[] = {
      {"score_raised_by_one", submission("mallory", played.score + 1, replay).dump(), 422, "score mismatch"},
      {"score_lowered", submission("mallory", played.score - 150, replay).dump(), 422, "score mismatch"},
      {"cut_short", submission("mallory", played.score, replay.substr(0, half)).dump(), 422, "not a finished game"},
      {"other_build", submission("mallory", played.score, otherBuild).dump(), 422, "replay from another build"},
      {"not_a_recording", submission("mallory", played.score, replay + "screenshot /tmp/x.png\n").dump(), 422,
       "malformed"},
      {"bad_argument", submission("mallory", played.score, replay + "press 2 2\n").dump(), 422, "malformed"},
      {"too_long", submission("mallory", played.score, replay + "frames 999999999\n").dump(), 422, "too long"},
      {"not_json", "{\"player\": ", 400, "bad request"},
      {"name_with_sql", submission("x'); DROP TABLE scores; --\n", played.score, replay).dump(), 400, "bad request"},
      {"negative_score", submission("mallory", -1, replay).dump(), 400, "bad request"},
      {"score_as_text",
       json{{"player", "m"}, {"leaderboard", kLeaderboard}, {"score", "450"}, {"replay", replay}}.dump(), 400,
       "bad request"},
      {"bad_leaderboard", json{{"player", "m"}, {"leaderboard", "a b"}, {"score", 1}, {"replay", replay}}.dump(), 400,
       "bad request"},
      {"body_too_large", submission("mallory", 1, std::string(9u << 20, '#')).dump(), 413, "too large"},
  };
  for (const Case& c : cases) {
    const Answer answer = post(server, c.body);
    EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.body;
    if (answer.body.is_object()) {
      EXPECT_EQ(answer.body.value("reason", ""), c.reason) << c.name << ": " << answer.body;
    }
  }
  // A name that reads like SQL is only text to the store.
  const Answer quoted = post(server, submission("o'Brien; --", played.score, replay).dump());
  EXPECT_EQ(quoted.status, 201) << quoted.body;
  const Played again = playToGameOver(dir_, "", "tester", 10);
  const Answer honest = post(server, submission("ann", again.score, again.replay).dump());
  ASSERT_EQ(honest.status, 201) << honest.body;
  const Answer top = get(server, topPath());
  ASSERT_EQ(top.status, 200);
  ASSERT_EQ(top.body["scores"].size(), 2u) << top.body << "\nonly the honest submissions are on the board";
  EXPECT_EQ(get(server, "/v1/leaderboards/" + std::string(kLeaderboard) + "?limit=0").status, 400);
  EXPECT_EQ(get(server, "/v1/leaderboards/" + std::string(kLeaderboard) + "?limit=1;DROP").status, 400);
}

TEST_P(Scoreboard, AcceptedScoresSurviveTheServerBeingKilled) {
  const std::vector<std::string> players = {"ann", "bob", "cy", "dee", "eve"};
  std::map<std::string, std::int64_t> scores;
  {
    ServerProcess server(database_, dir_);
    ASSERT_GT(server.port(), 0) << server.log();
    int seed = 9;
    for (const std::string& player : players) {
      const Played played = playToGameOver(dir_, "", player, seed++);
      scores[player] = played.score;
      ASSERT_EQ(post(server, submission(player, played.score, played.replay).dump()).status, 201) << player;
    }
    server.stop(SIGKILL);
  }
  ServerProcess restarted(database_, dir_);
  ASSERT_GT(restarted.port(), 0) << restarted.log();
  const Answer top = get(restarted, topPath(100));
  ASSERT_EQ(top.status, 200);
  ASSERT_EQ(top.body["scores"].size(), players.size()) << top.body;
  for (const json& row : top.body["scores"]) EXPECT_EQ(row["score"], scores[row["player"].get<std::string>()]) << row;
  // The names stay with the key that first claimed them.
  const Played later = playToGameOver(dir_, "", "ann", 20);
  EXPECT_EQ(post(restarted, submission("ann", later.score, later.replay, &deviceKey("other")).dump()).status, 409);
}

// A name is the first key's that claims it, and a game counts once, under one name: a
// copy under another name, another key under a taken name, a forged signature and an
// unsigned report are refused; the same report sent again (its answer lost) is taken.
TEST_P(Scoreboard, ANameBelongsToTheFirstKeyAndAGameCountsOnce) {
  std::vector<Played> games;
  for (int seed : {9, 10, 11}) games.push_back(playToGameOver(dir_, "", "tester", seed));
  const auto& mine = deviceKey();
  const auto& theirs = deviceKey("other");
  {
    ServerProcess server(database_, dir_);
    ASSERT_GT(server.port(), 0) << server.log();
    json forged = submission("bob", games[1].score, games[1].replay, &theirs);
    forged["score"] = games[1].score + 150;
    struct Case {
      const char* name;
      json body;
      int status;
      const char* reason;
    };
    const Case cases[] = {
        {"first_claim", submission("ann", games[0].score, games[0].replay, &mine), 201, nullptr},
        {"a_copy_under_another_name", submission("bob", games[0].score, games[0].replay, &theirs), 409,
         "replay already counted"},
        {"a_copy_with_other_comments",
         submission("bob", games[0].score, "# mine now\n" + games[0].replay + "   \n", &theirs), 409,
         "replay already counted"},
        {"sent_again", submission("ann", games[0].score, games[0].replay, &mine), 201, nullptr},
        {"another_key_for_the_name", submission("ann", games[1].score, games[1].replay, &theirs), 409, "name taken"},
        {"forged_signature", forged, 403, "bad signature"},
        {"unsigned", submission("bob", games[1].score, games[1].replay, nullptr), 400, "bad request"},
        {"another_name_of_its_own", submission("bob", games[1].score, games[1].replay, &theirs), 201, nullptr},
    };
    for (const Case& c : cases) {
      const Answer answer = post(server, c.body.dump());
      EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.body;
      if (c.reason) {
        EXPECT_EQ(answer.body.value("reason", ""), c.reason) << c.name;
      }
    }
    const Answer top = get(server, topPath());
    ASSERT_EQ(top.body["scores"].size(), 2u) << top.body;
  }
  // The bindings outlast the server.
  ServerProcess restarted(database_, dir_);
  ASSERT_GT(restarted.port(), 0) << restarted.log();
  EXPECT_EQ(post(restarted, submission("ann", games[2].score, games[2].replay, &theirs).dump()).status, 409);
  EXPECT_EQ(post(restarted, submission("ann", games[2].score, games[2].replay, &mine).dump()).status, 201);
}

// A replay player killed from outside (as the out-of-memory killer would) is the server's
// failure, which the game sends again later: never a refusal of the game.
TEST_P(Scoreboard, AReplayPlayerKilledFromOutsideIsTheServersFailure) {
  // Long enough to be found playing: a bot game of 40 minutes.
  std::string output;
  ASSERT_EQ(shell(std::string(BRICKFALL_BINARY) + " --headless --autoplay --seed 3 --max-frames 144000 --prefs " +
                      dir_ + "/bot/settings.json --record " + dir_ + "/bot.replay",
                  &output),
            0)
      << output;
  ServerProcess server(database_, dir_);
  ASSERT_GT(server.port(), 0) << server.log();
  pid_t killed = 0;
  std::thread killer([&] {
    // The server's children, from the kernel's list of each of its threads' children.
    for (int tries = 0; tries < 20000 && killed == 0; ++tries) {
      for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(server.pid()) + "/task")) {
        std::ifstream children(task.path() / "children");
        if (children >> killed) break;
      }
      if (killed == 0) ::usleep(1000);
    }
    if (killed > 0) ::kill(killed, SIGKILL);
  });
  const Answer answer = post(server, submission("ann", 0, readFile(dir_ + "/bot.replay")).dump());
  killer.join();
  ASSERT_GT(killed, 0) << "the replay player was never seen";
  EXPECT_EQ(answer.status, 500) << answer.body;
  EXPECT_EQ(answer.body.value("reason", ""), "server failure");
}

// Checking a replay holds a small multiple of its size, however many lines it has.
TEST(ScoreboardMemory, AReplayOfManyShortLinesIsCheckedInLittleMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory aside, so the peak counts every allocation";
#endif
  const std::string dir = scratchDir();
  ServerProcess server(dir + "/scores.sqlite3", dir, {"--max-replay-kib", "2048"});
  ASSERT_GT(server.port(), 0) << server.log();
  auto peakKib = [&server] {
    std::ifstream status("/proc/" + std::to_string(server.pid()) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return 0L;
  };
  // Lines of many short words, each of which a whole-replay parse would hold as a string.
  std::string line = "frames-us";
  for (int i = 0; i < 64; ++i) line += " 1";
  std::string replay = "build other\nseed 1\nscene Menu\n";
  while (replay.size() < (1800u << 10)) replay += line + "\n";
  const long before = peakKib();
  const Answer answer = post(server, submission("ann", 0, replay).dump());
  EXPECT_EQ(answer.status, 422) << answer.body;
  const long grown = peakKib() - before;
  EXPECT_LT(grown, 8 * 1800) << "KiB for a replay of 1,800 KiB";
}

// A name reaches the board in one form whatever form it was sent in, and is read back
// by any form of it; a name the board could not show or read back is refused.
TEST_P(Scoreboard, NamesAreKeptInOneFormAndReadBackByIt) {
  ServerProcess server(database_, dir_);
  ASSERT_GT(server.port(), 0) << server.log();
  const Played played = playToGameOver(dir_);
  // "Zoë" with its accent as a combining mark, between a no-break and a zero-width space.
  const Answer stored = post(server, submission("\xC2\xA0Zoe\xCC\x88\xE2\x80\x8B", played.score, played.replay).dump());
  ASSERT_EQ(stored.status, 201) << stored.body;
  EXPECT_EQ(stored.body["player"], "Zo\xC3\xAB");
  for (const char* name : {"Zo%C3%AB", "Zoe%CC%88", "%C2%A0Zo%C3%AB"}) {
    const Answer mine = get(server, "/v1/leaderboards/" + std::string(kLeaderboard) + "/players/" + name);
    EXPECT_EQ(mine.status, 200) << name;
    EXPECT_EQ(mine.body["player"], "Zo\xC3\xAB") << name;
  }
  for (const char* bad : {"ann/bob", "\xE2\x80\x8B\xE3\x85\xA4", "ann\xE2\x80\xAE"}) {
    const Answer refused = post(server, submission(bad, played.score, played.replay).dump());
    EXPECT_EQ(refused.status, 400) << bad;
  }
  const Answer top = get(server, topPath());
  ASSERT_EQ(top.body["scores"].size(), 1u) << top.body;
}

// While the server cannot be reached the report waits in the outbox; the next run of
// the game sends it.
TEST_P(Scoreboard, AReportWaitsOnDiskWhileTheServerIsAway) {
  const RefusedPort away;
  ASSERT_GT(away.port(), 0);
  const Played played = playToGameOver(dir_, "--scoreboard " + away.url());
  EXPECT_EQ(filesIn(dir_ + "/outbox"), 1u) << played.output;
  bool toldWhy = false;
  for (const json& e : played.trace)
    if (e["event"] == "log" && e["text"].get<std::string>().find("cannot reach the scoreboard") != std::string::npos)
      toldWhy = true;
  EXPECT_TRUE(toldWhy) << "the trace says the report waits";

  ServerProcess server(database_, dir_);
  ASSERT_GT(server.port(), 0) << server.log();
  std::string output;
  ASSERT_EQ(shell("USER=tester " + std::string(BRICKFALL_BINARY) + " --headless --max-frames 3 --prefs " + dir_ +
                      "/settings.json --scoreboard " + server.url(),
                  &output),
            0)
      << output;
  EXPECT_EQ(filesIn(dir_ + "/outbox"), 0u) << output;
  const Answer top = get(server, topPath());
  ASSERT_EQ(top.body["scores"].size(), 1u) << top.body;
  EXPECT_EQ(top.body["scores"][0]["score"], played.score);
}

// Reports are sent one after another, oldest first, in one round.
TEST_P(Scoreboard, EveryReportWaitingIsSentAtTheNextStart) {
  const RefusedPort away;
  ASSERT_GT(away.port(), 0);
  const Played first = playToGameOver(dir_, "--scoreboard " + away.url(), "ann");
  playToGameOver(dir_, "--scoreboard " + away.url(), "bob", 10);
  ASSERT_EQ(filesIn(dir_ + "/outbox"), 2u);

  ServerProcess server(database_, dir_);
  ASSERT_GT(server.port(), 0) << server.log();
  std::string output;
  ASSERT_EQ(shell("USER=cy " + std::string(BRICKFALL_BINARY) + " --headless --max-frames 10 --prefs " + dir_ +
                      "/settings.json --scoreboard " + server.url(),
                  &output),
            0)
      << output;
  EXPECT_EQ(filesIn(dir_ + "/outbox"), 0u) << output;
  const Answer top = get(server, topPath());
  ASSERT_EQ(top.body["scores"].size(), 2u) << top.body;
  EXPECT_EQ(top.body["scores"][0]["player"], "ann") << "the older report went first";
  EXPECT_EQ(top.body["scores"][1]["player"], "bob");
  EXPECT_EQ(top.body["scores"][1]["score"], first.score);
}

// The game's side against a server that answers one status to every report: it signs
// each report with the key it made at its first start, keeps it for a later try when the
// server failed, and moves it aside only when the server refused the game itself.
TEST(ScoreboardClient, SignsItsReportsAndKeepsThemThroughServerFailures) {
  struct Case {
    int status;
    bool kept;  // in the outbox for another try; else moved to outbox/refused
  };
  for (const Case c : {Case{500, true}, Case{503, true}, Case{422, false}, Case{409, false}}) {
    SCOPED_TRACE(c.status);
    const std::string dir = scratchDir();
    httplib::Server fake;
    std::string received;
    fake.Post("/v1/scores", [&](const httplib::Request& req, httplib::Response& res) {
      received = req.body;
      res.status = c.status;
      res.set_content(json{{"reason", "as the test says"}}.dump(), "application/json");
    });
    const int port = fake.bind_to_any_port("127.0.0.1");
    std::thread serving([&fake] { fake.listen_after_bind(); });
    const Played played = playToGameOver(dir, "--scoreboard http://127.0.0.1:" + std::to_string(port));
    fake.stop();
    serving.join();

    EXPECT_EQ(filesIn(dir + "/outbox"), c.kept ? 1u : 0u) << played.output;
    EXPECT_EQ(filesIn(dir + "/outbox/refused"), c.kept ? 0u : 1u) << played.output;
    const std::string keyFile = dir + "/scoreboard.key";
    ASSERT_TRUE(fs::exists(keyFile));
    EXPECT_EQ(fs::status(keyFile).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    std::string error;
    const auto key = gameservices::DeviceKey::loadOrCreate(keyFile, error);
    ASSERT_TRUE(key) << error;
    const json report = json::parse(received, nullptr, false);
    ASSERT_TRUE(report.is_object()) << received;
    EXPECT_EQ(report.value("key", ""), key->publicKeyHex()) << "signed with the key kept beside the settings";
    EXPECT_TRUE(gameservices::signatureHolds(
        report.value("key", ""), report.value("signature", ""),
        gameservices::signedScoreText(kLeaderboard, report.value("player", ""), played.score,
                                      gameservices::sha256Hex(report.value("replay", "")))));
  }
}

// A key file that holds no key is the player's to mend: it is left as it is, and the
// reports wait rather than go out under another key.
TEST(ScoreboardClient, ADamagedKeyFileIsLeftAloneAndTheReportsWait) {
  const std::string dir = scratchDir();
  { std::ofstream(dir + "/scoreboard.key") << "ed25519 not-hex\n"; }
  const ServerProcess server(dir + "/scores.sqlite3", dir);
  ASSERT_GT(server.port(), 0) << server.log();
  const Played played = playToGameOver(dir, "--scoreboard " + server.url());
  EXPECT_EQ(readFile(dir + "/scoreboard.key"), "ed25519 not-hex\n");
  EXPECT_EQ(filesIn(dir + "/outbox"), 1u) << played.output;
  bool toldWhy = false;
  for (const json& e : played.trace)
    if (e["event"] == "log" && e["text"].get<std::string>().find("not a device key") != std::string::npos)
      toldWhy = true;
  EXPECT_TRUE(toldWhy) << played.output;
}

// The server's clock stands at `seconds` after the midnight that begins `date`.
std::vector<std::string> clockAt(const std::string& date, std::int64_t seconds) {
  return {"--now", std::to_string(*utcMidnight(date) + seconds)};
}

// A daily report as the game sends it: signed over the date's board.
Answer postDaily(const ServerProcess& server, const std::string& date, const std::string& player, std::int64_t score,
                 const std::string& replay, const gameservices::DeviceKey& key = deviceKey()) {
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(60, 0);
  const json body{{"player", player},
                  {"score", score},
                  {"replay", replay},
                  {"key", key.publicKeyHex()},
                  {"signature", key.signHex(gameservices::signedScoreText(dailyBoardId(date), player, score,
                                                                          gameservices::sha256Hex(replay)))}};
  const auto res = client.Post(("/v1/daily/" + date).c_str(), body.dump(), "application/json");
  if (!res) return {};
  return {res->status, json::parse(res->body, nullptr, false)};
}

std::string servedReplay(const ServerProcess& server, const std::string& path) {
  httplib::Client client("127.0.0.1", server.port());
  const auto res = client.Get(path.c_str());
  return res && res->status == 200 ? res->body : std::string();
}

TEST_P(Scoreboard, ADailyRunCountsOnlyOnItsDaysSeedAndOnItsDay) {
  // Played with --scoreboard on the day: the game sends it to the day's board itself.
  ServerProcess server(database_, dir_, clockAt("2026-12-25", 12 * 3600));
  ASSERT_GT(server.port(), 0) << server.log();
  const Played daily = playToGameOver(dir_, "--daily 2026-12-25 --scoreboard " + server.url(), "tester", 9,
                                      "server/daily_to_game_over.txt");
  ASSERT_GT(daily.score, 0);
  const Answer board = get(server, "/v1/daily/2026-12-25");
  ASSERT_EQ(board.status, 200) << server.log();
  ASSERT_EQ(board.body["scores"].size(), 1u) << board.body;
  EXPECT_EQ(board.body["scores"][0]["player"], "tester");
  EXPECT_EQ(board.body["scores"][0]["score"], daily.score);
  // The replay as sent at the game's end: the recording up to its last frame.
  const std::string served = servedReplay(server, "/v1/daily/2026-12-25/players/tester/replay");
  EXPECT_GT(served.size(), 1000u);
  EXPECT_TRUE(daily.replay.starts_with(served)) << "the served replay is not the one sent";
  // Watched from its address, the run ends with the score its row shows.
  std::string watched;
  ASSERT_EQ(shell(std::string(BRICKFALL_BINARY) + " --headless --watch " + server.url() +
                      "/v1/daily/2026-12-25/players/tester/replay --trace -",
                  &watched),
            0);
  const std::string tail = watched.substr(watched.rfind("{\"frame\"", watched.rfind("{\"frame\"") - 1));
  const json lastButOne = json::parse(tail.substr(0, tail.find('\n')));
  EXPECT_EQ(lastButOne["event"], "watched");
  EXPECT_EQ(lastButOne["score"], board.body["scores"][0]["score"]);
  // A row that is not there is refused with the answer, not played.
  std::string refused;
  EXPECT_EQ(shell(std::string(BRICKFALL_BINARY) + " --headless --watch " + server.url() +
                      "/v1/daily/2026-12-25/players/nobody/replay 2>&1",
                  &refused),
            1);
  EXPECT_NE(refused.find("/players/nobody/replay: status 404"), std::string::npos) << refused;
  EXPECT_EQ(get(server, topPath()).body["scores"].size(), 0u) << "a daily run is on its day's board only";

  // The same day's run played to its end on another seed: a replay whose seed line says so.
  const std::string buildLine = daily.replay.substr(daily.replay.find("build "));
  const std::string forger = scratchDir();
  std::ofstream(forger + "/forged.txt") << buildLine.substr(0, buildLine.find('\n') + 1)
                                        << "seed 7\ndaily 2026-12-25\nscene SampleScene\n"
                                        << readFile(fixture("server/daily_to_game_over.txt"));
  std::string output;
  ASSERT_EQ(shell(std::string(BRICKFALL_BINARY) + " --headless --script " + forger + "/forged.txt --record " + forger +
                      "/forged.replay --demo-report",
                  &output),
            0)
      << output;
  const std::string otherSeed = readFile(forger + "/forged.replay");
  ASSERT_NE(otherSeed.find("\nseed 7\n"), std::string::npos);
  ASSERT_NE(otherSeed.find("\ndaily 2026-12-25\n"), std::string::npos);
  const std::int64_t otherSeedScore = std::stoll(output.substr(output.rfind("score=") + 6));
  const Played ordinary = playToGameOver(scratchDir());
  std::string error;
  const auto testersKey = gameservices::DeviceKey::loadOrCreate(dir_ + "/scoreboard.key", error);
  ASSERT_TRUE(testersKey) << error;
  struct Case {
    const char* name;
    std::vector<std::string> clock;
    std::string date, replay, player;
    const gameservices::DeviceKey* key;
    bool onTheDaysStore;  // else a store of its own
    int status;
    const char* reason;
  };
  const Case cases[] = {
      {"sent_again_in_the_hour_after", clockAt("2026-12-25", 86400 + 3599), "2026-12-25", daily.replay, "tester",
       &*testersKey, true, 201, ""},
      {"another_players_copy", clockAt("2026-12-25", 60), "2026-12-25", daily.replay, "mallory", &deviceKey(), true,
       409, "replay already counted"},
      {"under_a_taken_name", clockAt("2026-12-25", 60), "2026-12-25", daily.replay, "tester", &deviceKey(), true, 409,
       "name taken"},
      {"signed_over_another_board", clockAt("2026-12-25", 60), "2026-12-25", daily.replay, "mallory", nullptr, false,
       403, "bad signature"},
      {"past_its_hour", clockAt("2026-12-25", 86400 + 3600), "2026-12-25", daily.replay, "mallory", &deviceKey(), false,
       422, "not on its day"},
      {"before_its_day", clockAt("2026-12-25", -1), "2026-12-25", daily.replay, "mallory", &deviceKey(), false, 422,
       "not on its day"},
      {"another_seed", clockAt("2026-12-25", 60), "2026-12-25", otherSeed, "mallory", &deviceKey(), false, 422,
       "not that day's run"},
      {"another_days_run", clockAt("2026-12-26", 60), "2026-12-26", daily.replay, "mallory", &deviceKey(), false, 422,
       "not that day's run"},
      {"not_a_daily_run", clockAt("2026-12-25", 60), "2026-12-25", ordinary.replay, "mallory", &deviceKey(), false, 422,
       "not that day's run"},
      {"not_a_date", clockAt("2026-12-25", 60), "2026-02-30", daily.replay, "mallory", &deviceKey(), false, 400,
       "bad request"},
  };
  for (const Case& c : cases) {
    // A few connections each: two servers share the test's PostgreSQL.
    std::vector<std::string> flags = c.clock;
    flags.insert(flags.end(), {"--http-threads", "4", "--db-connections", "2"});
    ServerProcess at(c.onTheDaysStore ? database_ : dir_ + "/" + c.name + ".sqlite3", dir_, flags);
    ASSERT_GT(at.port(), 0) << c.name << ": " << at.log();
    const std::int64_t score = c.replay == ordinary.replay ? ordinary.score
                               : c.replay == otherSeed     ? otherSeedScore
                                                           : daily.score;
    const Answer answer = c.key ? postDaily(at, c.date, c.player, score, c.replay, *c.key)
                                : post(at, submission(c.player, score, c.replay).dump(), "/v1/daily/" + c.date);
    EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.body;
    if (c.status != 201) {
      EXPECT_EQ(answer.body.value("reason", ""), c.reason) << c.name << ": " << answer.body;
    }
  }
  // The player's best of the day, once: the report sent again leaves one row.
  const Answer again = get(server, "/v1/daily/2026-12-25");
  ASSERT_EQ(again.body["scores"].size(), 1u) << again.body;
  EXPECT_EQ(again.body["scores"][0]["score"], daily.score);
}

TEST_P(Scoreboard, TheReplayBehindEachBestIsServed) {
  ServerProcess server(database_, dir_);
  ASSERT_GT(server.port(), 0) << server.log();
  const Played played = playToGameOver(dir_);
  ASSERT_EQ(post(server, submission("ann", played.score, played.replay).dump()).status, 201);
  const std::string path = "/v1/leaderboards/" + std::string(kLeaderboard) + "/players/ann/replay";
  EXPECT_EQ(servedReplay(server, path), played.replay);
  EXPECT_EQ(get(server, "/v1/leaderboards/" + std::string(kLeaderboard) + "/players/bob/replay").status, 404);
  EXPECT_EQ(get(server, "/v1/daily/2026-12-25/players/ann/replay").status, 404);
}

INSTANTIATE_TEST_SUITE_P(Stores, Scoreboard, testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

// The servers hold nothing of their own: three on one PostgreSQL (whose default takes 100
// connections), each with its default pool, and a score one takes is on every board.
TEST(ScoreboardServers, ThreeServersShareOneDatabase) {
  PostgresCluster& cluster = PostgresCluster::get();
  if (!cluster.unavailable().empty()) GTEST_SKIP() << "PostgreSQL tests skipped: " << cluster.unavailable();
  ASSERT_EQ(cluster.failed(), "") << "an installed PostgreSQL must start";
  const std::string database = cluster.database();
  const std::string dir = scratchDir();
  std::vector<std::unique_ptr<ServerProcess>> servers;
  for (int i = 0; i < 3; ++i) {
    const std::string own = dir + "/server" + std::to_string(i);
    fs::create_directory(own);
    servers.push_back(std::make_unique<ServerProcess>(database, own));
    ASSERT_GT(servers.back()->port(), 0) << servers.back()->log();
  }
  const Played played = playToGameOver(dir);
  const Answer taken = post(*servers[1], submission("ann", played.score, played.replay).dump());
  ASSERT_EQ(taken.status, 201) << taken.body;
  for (const auto& server : servers) {
    const Answer mine = get(*server, "/v1/leaderboards/" + std::string(kLeaderboard) + "/players/ann");
    EXPECT_EQ(mine.status, 200) << server->log();
    EXPECT_EQ(mine.body["score"], played.score);
  }
}

// Reads have threads of their own: while scores wait for their checks on every thread
// scores have, the health check is answered at once, not after them.
TEST(ScoreboardLanes, ReadsAreAnsweredWhileChecksHoldTheThreadsForScores) {
  const std::string dir = scratchDir();
  ServerProcess server(dir + "/scores.sqlite3", dir, {"--http-threads", "1"});
  ASSERT_GT(server.port(), 0) << server.log();
  constexpr int kScores = 16;  // checked one at a time
  std::vector<std::string> bodies;
  for (int i = 0; i < kScores; ++i) {
    const Played played = playToGameOver(scratchDir(), "", "tester", 100 + i);
    bodies.push_back(submission("player" + std::to_string(100 + i), played.score, played.replay).dump());
  }
  std::vector<std::unique_ptr<RawClient>> scores;
  for (const std::string& body : bodies) {
    scores.push_back(std::make_unique<RawClient>(server.port()));
    ASSERT_TRUE(
        scores.back()->send("POST /v1/scores HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\n"
                            "Content-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body));
  }
  RawClient health(server.port());
  ASSERT_TRUE(health.send("GET /v1/health HTTP/1.1\r\nHost: a\r\n\r\n"));
  EXPECT_EQ(RawClient::status(health.readAnswer(120)), 200);
  int answered = 0;
  for (const auto& score : scores) {
    pollfd p{score->fd(), POLLIN, 0};
    answered += ::poll(&p, 1, 0) > 0 ? 1 : 0;
  }
  EXPECT_LT(answered, kScores) << "the health check waited for every check";
  for (const auto& score : scores) EXPECT_NE(RawClient::status(score->readAnswer(120)), 0);
}

// SIGTERM: no new requests, the ones held whole answered, slow and idle clients let go,
// and the server exits at once rather than waiting for them.
TEST(ScoreboardStop, SigtermAnswersTheRequestsInFlightWithoutWaitingForSlowClients) {
  const std::string dir = scratchDir();
  const Played played = playToGameOver(dir);
  ServerProcess server(dir + "/scores.sqlite3", dir, {"--read-timeout", "600", "--idle-timeout", "600"});
  ASSERT_GT(server.port(), 0) << server.log();
  RawClient slow(server.port(), "127.0.0.2");
  ASSERT_TRUE(slow.send("POST /v1/scores HTTP/1.1\r\nHost: a\r\nContent-Length: 100\r\n\r\n{"));
  RawClient idle(server.port(), "127.0.0.2");
  // A health check with a submission behind it, sent together: once the health answer
  // comes, the server has read the submission too and is checking it.
  const std::string body = submission("ann", played.score, played.replay).dump();
  RawClient client(server.port());
  ASSERT_TRUE(
      client.send("GET /v1/health HTTP/1.1\r\nHost: a\r\n\r\nPOST /v1/scores HTTP/1.1\r\nHost: a\r\n"
                  "Content-Type: application/json\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body));
  ASSERT_EQ(RawClient::status(client.readAnswer()), 200);
  ::kill(server.pid(), SIGTERM);
  const std::string answer = client.readAnswer(120);
  EXPECT_EQ(RawClient::status(answer), 201) << answer;
  const std::string cut = slow.readAnswer();
  EXPECT_EQ(RawClient::status(cut), 503) << cut;
  EXPECT_EQ(RawClient::header(cut, "Retry-After"), "5");
  EXPECT_TRUE(slow.closedByServer());
  EXPECT_TRUE(idle.closedByServer());
  EXPECT_EQ(server.waitForExit(60), 0) << "the server waits for its slow clients";

  ServerProcess restarted(dir + "/scores.sqlite3", dir);
  const Answer top = get(restarted, topPath());
  ASSERT_EQ(top.body["scores"].size(), 1u) << top.body << "\nthe score answered 201 at the stop is kept";
}

// A game page served from another origin calls the server through the browser, which
// asks first (a preflight) and shows the page only answers that name its origin.
struct CorsCase {
  const char* name;
  std::vector<std::string> flags;  // the server's
  std::string origin;              // the page's
  std::string allowed;             // the Access-Control-Allow-Origin it gets; empty: none
};

TEST(ScoreboardCors, PagesAllowedByTheServerMayCallIt) {
  const std::string page = "http://127.0.0.1:5173";
  const CorsCase cases[] = {
      {"any_page_by_default", {}, page, "*"},
      {"the_listed_page", {"--allow-origin", "https://brickfall.example", "--allow-origin", page}, page, page},
      {"a_page_not_listed", {"--allow-origin", "https://brickfall.example"}, page, ""},
  };
  for (const CorsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = scratchDir();
    ServerProcess server(dir + "/scores.sqlite3", dir, c.flags);
    ASSERT_GT(server.port(), 0) << server.log();
    httplib::Client client("127.0.0.1", server.port());

    const auto asked = client.Options("/v1/scores", {{"Origin", c.origin},
                                                     {"Access-Control-Request-Method", "POST"},
                                                     {"Access-Control-Request-Headers", "content-type"}});
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->get_header_value("Access-Control-Allow-Origin"), c.allowed);
    EXPECT_FALSE(asked->has_header("Access-Control-Allow-Credentials"));
    if (c.allowed.empty()) {
      EXPECT_EQ(asked->status, 403);
      EXPECT_FALSE(asked->has_header("Access-Control-Allow-Methods"));
    } else {
      EXPECT_EQ(asked->status, 204);
      EXPECT_EQ(asked->get_header_value("Access-Control-Allow-Methods"), "GET, POST");
      EXPECT_EQ(asked->get_header_value("Access-Control-Allow-Headers"), "Content-Type");
    }
    if (c.allowed != "*") {
      EXPECT_EQ(asked->get_header_value("Vary"), "Origin") << "caches keep one answer per page";
    }

    // Every answer carries the page's permission, refusals too, so the page can read why.
    const httplib::Headers from{{"Origin", c.origin}};
    const auto board = client.Get(topPath().c_str(), from);
    ASSERT_TRUE(board);
    EXPECT_EQ(board->status, 200);
    EXPECT_EQ(board->get_header_value("Access-Control-Allow-Origin"), c.allowed);
    const auto refused = client.Post("/v1/scores", from, "{\"player\": ", "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    EXPECT_EQ(refused->get_header_value("Access-Control-Allow-Origin"), c.allowed);
  }
}

TEST(ScoreboardCors, AnOriginThatIsNotOneIsRefusedAtTheStart) {
  for (const char* bad : {"brickfall.example", "https://brickfall.example/", "https://brickfall.example/game",
                          "https://Brickfall.example", "ftp://brickfall.example"}) {
    std::string output;
    EXPECT_NE(shell(std::string(BRICKFALL_SERVER) + " --listen 127.0.0.1:0 --db " + scratchDir() +
                        "/s.sqlite3 --allow-origin '" + bad + "'",
                    &output),
              0)
        << bad;
    EXPECT_NE(output.find("--allow-origin"), std::string::npos) << bad << ": " << output;
  }
}

}  // namespace
