// The scoreboard end to end on 127.0.0.1, on SQLite and on PostgreSQL (a cluster of the
// test's own in a temporary folder): a game played to game over with --scoreboard is on
// the board; forged, cut-short and broken submissions are refused; accepted scores
// survive the server being killed; reports wait on disk while the server is away; a
// daily run counts only on its day's seed and on its day; the bests' replays are served.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "state/daily_run.h"
#include "support/command.h"
#include "support/game_harness.h"

extern char** environ;

using nlohmann::json;
using testing_support::fixture;
using testing_support::scratchDir;
namespace fs = std::filesystem;

namespace {

constexpr const char* kLeaderboard = "CgkI4ZbrqPgBEAIQAQ";  // the game's, from its config

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int shell(const std::string& command, std::string* output = nullptr) {
  const testing_support::CommandOutput out = testing_support::runCommand(command);
  if (output) *output = out.text;
  return out.status;
}

// A port nothing listens on: bound, read back and let go.
int freePort() {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  return ntohs(address.sin_port);
}

// The server as a child process; the port comes from the line it prints when ready.
class ServerProcess {
 public:
  ServerProcess(const std::string& database, const std::string& dir, const std::vector<std::string>& flags = {}) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, (dir + "/server.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> words = {BRICKFALL_SERVER, "--listen", "127.0.0.1:0", "--db", database, "--workers", "2"};
    words.insert(words.end(), flags.begin(), flags.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn(&pid_, BRICKFALL_SERVER, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // Waits for the ready line, or for the server to give up.
    std::string line;
    pollfd fd{out[0], POLLIN, 0};
    char c = 0;
    while (line.find('\n') == std::string::npos && ::poll(&fd, 1, 30000) > 0 && ::read(out[0], &c, 1) == 1) line += c;
    ::close(out[0]);
    const auto colon = line.find("127.0.0.1:");
    if (colon != std::string::npos) port_ = std::stoi(line.substr(colon + 10));
    log_ = dir + "/server.log";
  }
  ~ServerProcess() { stop(SIGTERM); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string log() const { return readFile(log_); }
  void stop(int signal) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
  std::string log_;
};

// A PostgreSQL cluster of the tests' own, started once: initdb and pg_ctl in a
// temporary folder, on a free local port, as a user that is not root.
class PostgresCluster {
 public:
  static PostgresCluster& get() {
    static PostgresCluster cluster;
    return cluster;
  }
  const std::string& unavailable() const { return unavailable_; }
  // A new, empty database; its address.
  std::string database() {
    const std::string name = "scores" + std::to_string(databases_++);
    std::string output;
    if (shell(as_ + bin_ + "/createdb -h 127.0.0.1 -p " + std::to_string(port_) + " " + name, &output) != 0)
      ADD_FAILURE() << output;
    return "postgresql://" + user_ + "@127.0.0.1:" + std::to_string(port_) + "/" + name;
  }
  ~PostgresCluster() {
    if (!started_) return;
    shell(as_ + bin_ + "/pg_ctl -D " + dir_ + "/data -m immediate stop");
    fs::remove_all(dir_);
  }

 private:
  PostgresCluster() {
    for (const auto& version : fs::directory_iterator("/usr/lib/postgresql", ec_))
      if (fs::exists(version.path() / "bin" / "initdb")) bin_ = (version.path() / "bin").string();
    if (bin_.empty()) {
      unavailable_ = "PostgreSQL is not installed (Debian package postgresql)";
      return;
    }
    if (::geteuid() == 0) {
      // The server refuses to run as root; nobody owns the cluster.
      if (shell("command -v runuser > /dev/null") != 0) {
        unavailable_ = "running as root and runuser is missing, so no other user can own the cluster";
        return;
      }
      as_ = "runuser -u nobody -- ";
      user_ = "nobody";
    } else {
      user_ = std::getenv("USER") ? std::getenv("USER") : "postgres";
    }
    dir_ = scratchDir();
    if (::geteuid() == 0) shell("chown nobody " + dir_);
    port_ = freePort();
    std::string output;
    if (shell(as_ + bin_ + "/initdb -A trust -U " + user_ + " -D " + dir_ + "/data", &output) != 0) {
      unavailable_ = "initdb failed: " + output;
      return;
    }
    if (shell(as_ + bin_ + "/pg_ctl -D " + dir_ + "/data -w -l " + dir_ + "/pg.log -o \"-p " + std::to_string(port_) +
                  " -k " + dir_ + " -c listen_addresses=127.0.0.1 -c fsync=off\" start",
              &output) != 0) {
      unavailable_ = "pg_ctl start failed: " + output + readFile(dir_ + "/pg.log");
      return;
    }
    started_ = true;
  }

  std::error_code ec_;
  std::string bin_, as_, user_, dir_, unavailable_;
  int port_ = 0;
  int databases_ = 0;
  bool started_ = false;
};

struct Played {
  std::int64_t score = 0;  // the last brick's
  std::string replay;
  std::string output;
  std::vector<json> trace;
};

// The short game to game over: three balls lost at the left wall.
Played playToGameOver(const std::string& dir, const std::string& extraFlags = "", const std::string& player = "tester",
                      const std::string& script = "server/lose_three_balls.txt") {
  Played played;
  const int status =
      shell("USER=" + player + " " + std::string(BRICKFALL_BINARY) +
                " --headless --scene SampleScene --seed 9 --script " + fixture(script) + " --prefs " + dir +
                "/settings.json --record " + dir + "/game.replay --trace " + dir + "/trace.jsonl " + extraFlags,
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

json submission(const std::string& player, std::int64_t score, const std::string& replay) {
  return {{"player", player}, {"leaderboard", kLeaderboard}, {"score", score}, {"replay", replay}};
}

struct Answer {
  int status = 0;
  json body;
};

Answer post(const ServerProcess& server, const std::string& body) {
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(60, 0);
  const auto res = client.Post("/v1/scores", body, "application/json");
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
  const Answer honest = post(server, submission("ann", played.score, replay).dump());
  ASSERT_EQ(honest.status, 201) << honest.body;
  EXPECT_EQ(honest.body["rank"], 2) << "an equal score reached later ranks lower";
  const Answer top = get(server, topPath());
  ASSERT_EQ(top.status, 200);
  ASSERT_EQ(top.body["scores"].size(), 2u) << top.body << "\nonly the honest submissions are on the board";
  EXPECT_EQ(top.body["scores"][0]["player"], "o'Brien; --");
  EXPECT_EQ(top.body["scores"][1]["player"], "ann");
  EXPECT_EQ(get(server, "/v1/leaderboards/" + std::string(kLeaderboard) + "?limit=0").status, 400);
  EXPECT_EQ(get(server, "/v1/leaderboards/" + std::string(kLeaderboard) + "?limit=1;DROP").status, 400);
}

TEST_P(Scoreboard, AcceptedScoresSurviveTheServerBeingKilled) {
  const Played played = playToGameOver(dir_);
  const std::vector<std::string> players = {"ann", "bob", "cy", "dee", "eve"};
  {
    ServerProcess server(database_, dir_);
    ASSERT_GT(server.port(), 0) << server.log();
    for (const std::string& player : players)
      ASSERT_EQ(post(server, submission(player, played.score, played.replay).dump()).status, 201) << player;
    server.stop(SIGKILL);
  }
  ServerProcess restarted(database_, dir_);
  ASSERT_GT(restarted.port(), 0) << restarted.log();
  const Answer top = get(restarted, topPath(100));
  ASSERT_EQ(top.status, 200);
  ASSERT_EQ(top.body["scores"].size(), players.size()) << top.body;
  for (std::size_t i = 0; i < players.size(); ++i) {
    EXPECT_EQ(top.body["scores"][i]["player"], players[i]) << "equal scores rank by who came first";
    EXPECT_EQ(top.body["scores"][i]["score"], played.score);
  }
}

// While the server cannot be reached the report waits in the outbox; the next run of
// the game sends it.
TEST_P(Scoreboard, AReportWaitsOnDiskWhileTheServerIsAway) {
  const std::string away = "http://127.0.0.1:" + std::to_string(freePort());
  const Played played = playToGameOver(dir_, "--scoreboard " + away);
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
  const std::string away = "http://127.0.0.1:" + std::to_string(freePort());
  const Played first = playToGameOver(dir_, "--scoreboard " + away, "ann");
  playToGameOver(dir_, "--scoreboard " + away, "bob");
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

// The server's clock stands at `seconds` after the midnight that begins `date`.
std::vector<std::string> clockAt(const std::string& date, std::int64_t seconds) {
  return {"--now", std::to_string(*utcMidnight(date) + seconds)};
}

Answer postDaily(const ServerProcess& server, const std::string& date, const std::string& player, std::int64_t score,
                 const std::string& replay) {
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(60, 0);
  const json body{{"player", player}, {"score", score}, {"replay", replay}};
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
  const Played daily = playToGameOver(dir_, "--daily 2026-12-25 --scoreboard " + server.url(), "tester",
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
  struct Case {
    const char* name;
    std::vector<std::string> clock;
    std::string date, replay;
    int status;
    const char* reason;
  };
  const Case cases[] = {
      {"in_the_hour_after", clockAt("2026-12-25", 86400 + 3599), "2026-12-25", daily.replay, 201, ""},
      {"past_its_hour", clockAt("2026-12-25", 86400 + 3600), "2026-12-25", daily.replay, 422, "not on its day"},
      {"before_its_day", clockAt("2026-12-25", -1), "2026-12-25", daily.replay, 422, "not on its day"},
      {"another_seed", clockAt("2026-12-25", 60), "2026-12-25", otherSeed, 422, "not that day's run"},
      {"another_days_run", clockAt("2026-12-26", 60), "2026-12-26", daily.replay, 422, "not that day's run"},
      {"not_a_daily_run", clockAt("2026-12-25", 60), "2026-12-25", ordinary.replay, 422, "not that day's run"},
      {"not_a_date", clockAt("2026-12-25", 60), "2026-02-30", daily.replay, 400, "bad request"},
  };
  for (const Case& c : cases) {
    // A few connections each: two servers share the test's PostgreSQL.
    std::vector<std::string> flags = c.clock;
    flags.insert(flags.end(), {"--http-threads", "4"});
    ServerProcess at(c.status == 201 ? database_ : dir_ + "/" + c.name + ".sqlite3", dir_, flags);
    ASSERT_GT(at.port(), 0) << c.name << ": " << at.log();
    const std::int64_t score = c.replay == ordinary.replay ? ordinary.score
                               : c.replay == otherSeed     ? otherSeedScore
                                                           : daily.score;
    const Answer answer = postDaily(at, c.date, "mallory", score, c.replay);
    EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.body;
    if (c.status != 201) {
      EXPECT_EQ(answer.body.value("reason", ""), c.reason) << c.name << ": " << answer.body;
    }
  }
  // Each player's best of the day: a lower attempt leaves it.
  const Answer lower = postDaily(server, "2026-12-25", "tester", ordinary.score, ordinary.replay);
  EXPECT_EQ(lower.status, 422);
  const Answer again = get(server, "/v1/daily/2026-12-25");
  ASSERT_EQ(again.body["scores"].size(), 2u) << again.body;
  EXPECT_EQ(again.body["scores"][1]["player"], "mallory") << "an equal score reached later ranks lower";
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
