// A bounded load on a scoreboard on this machine (a server, or a load balancer before
// several): honest submissions of one recorded game from keep-alive connections, each
// under its own player name, then reads of the board. A submission that gets no answer
// or a 5xx is sent again after a pause, as the game's outbox does, a few times at most.
// Prints the submissions verified per second and their latency (from the first sending
// to the last answer), and the reads' rate and latency; writes the names of the players
// whose submission was taken (201) to --accepted. Each submission is signed as the game
// signs, and plays a few frames more after the game's end, so that the server, which
// counts a game once, sees a game of its own (with the same score) for every player.
#include <httplib.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/gameservices/score_signature.h"

namespace {

struct Options {
  int port = 0;
  std::string replayFile;
  long long score = 0;
  int submissions = 2000;
  int connections = 32;
  std::string leaderboard = "load";
  std::string playerPrefix = "load-";
  std::string acceptedFile;
  int retries = 5;
  int reads = 0;
};

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Latencies {
  std::mutex mutex;
  std::vector<double> ms;
  void add(double value) {
    std::lock_guard lock(mutex);
    ms.push_back(value);
  }
  std::string summary() {
    if (ms.empty()) return "none";
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
    char text[160];
    std::snprintf(text, sizeof text, "p50=%.1f p90=%.1f p99=%.1f max=%.1f", at(0.5), at(0.9), at(0.99), ms.back());
    return text;
  }
};

// Runs `work(i, client)` for i in [0, count) on `connections` threads, each with its own
// keep-alive connection.
template <typename Work>
double spread(const Options& o, int count, Work work) {
  std::atomic<int> next{0};
  const auto started = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < o.connections; ++c)
    threads.emplace_back([&] {
      httplib::Client client("127.0.0.1", o.port);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);  // as libcurl and browsers: a body never waits for the head's acknowledgement
      client.set_connection_timeout(10, 0);
      client.set_read_timeout(120, 0);
      for (int i = next++; i < count; i = next++) work(i, client);
    });
  for (auto& t : threads) t.join();
  return millisecondsSince(started) / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  CLI::App cli("A bounded load of honest submissions and reads on a scoreboard at 127.0.0.1.", "scoreboard_load");
  cli.add_option("--port", o.port, "The scoreboard's port on 127.0.0.1")->required()->check(CLI::Range(1, 65535));
  cli.add_option("--replay", o.replayFile, "A recorded game")->required()->check(CLI::ExistingFile);
  cli.add_option("--score", o.score, "Its score")->required()->check(CLI::NonNegativeNumber);
  cli.add_option("--submissions", o.submissions)->check(CLI::Range(1, 100000))->capture_default_str();
  cli.add_option("--connections", o.connections)->check(CLI::Range(1, 1024))->capture_default_str();
  cli.add_option("--leaderboard", o.leaderboard)->capture_default_str();
  cli.add_option("--player-prefix", o.playerPrefix, "Player i is PREFIX + i")->capture_default_str();
  cli.add_option("--accepted", o.acceptedFile, "Where to write the names whose submission was taken");
  cli.add_option("--retries", o.retries, "Sendings again after no answer or a 5xx")
      ->check(CLI::Range(0, 20))
      ->capture_default_str();
  cli.add_option("--reads", o.reads, "Reads of the board afterwards (a player's rank, then the top 10, in turns)")
      ->check(CLI::Range(0, 1000000))
      ->capture_default_str();
  CLI11_PARSE(cli, argc, argv);

  std::ifstream in(o.replayFile, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string replay = text.str();

  char keyDir[] = "/tmp/scoreboard-load-XXXXXX";
  std::string error;
  const auto key = ::mkdtemp(keyDir) ? gameservices::DeviceKey::loadOrCreate(std::string(keyDir) + "/device.key", error)
                                     : std::nullopt;
  if (!key) {
    std::fprintf(stderr, "scoreboard_load: cannot make a key: %s\n", error.c_str());
    return 1;
  }
  std::filesystem::remove_all(keyDir);
  // Another prefix (another run on the same board) plays other games too.
  const std::string prefixFrames =
      "frames " + std::to_string(1 + std::hash<std::string>{}(o.playerPrefix) % 997) + "\n";

  std::atomic<int> accepted{0}, refused{0}, failed{0};
  std::mutex resentMutex;
  std::map<int, int> resent;  // by the answer that made it so; 0: none
  std::mutex acceptedMutex;
  std::vector<std::string> acceptedNames;
  Latencies submitted;
  const double seconds = spread(o, o.submissions, [&](int i, httplib::Client& client) {
    const std::string player = o.playerPrefix + std::to_string(i);
    const std::string game = replay + "frames " + std::to_string(i + 1) + "\n" + prefixFrames;
    const std::string body =
        nlohmann::json{{"player", player},
                       {"leaderboard", o.leaderboard},
                       {"score", o.score},
                       {"replay", game},
                       {"key", key->publicKeyHex()},
                       {"signature", key->signHex(gameservices::signedScoreText(o.leaderboard, player, o.score,
                                                                                gameservices::sha256Hex(game)))}}
            .dump();
    const auto sent = Clock::now();
    for (int attempt = 0;; ++attempt) {
      const auto res = client.Post("/v1/scores", body, "application/json");
      const bool again = !res || res->status >= 500;
      if (again && attempt < o.retries) {
        {
          std::lock_guard lock(resentMutex);
          ++resent[res ? res->status : 0];
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(1000, 100 << attempt)));
        continue;
      }
      submitted.add(millisecondsSince(sent));
      if (again) {
        ++failed;
      } else if (res->status == 201) {
        ++accepted;
        std::lock_guard lock(acceptedMutex);
        acceptedNames.push_back(player);
      } else {
        if (++refused <= 3)
          std::fprintf(stderr, "scoreboard_load: %s refused %d: %s\n", player.c_str(), res->status, res->body.c_str());
      }
      return;
    }
  });
  std::string again;
  for (const auto& [status, count] : resent)
    again += (again.empty() ? " (" : ", ") + std::to_string(count) + " after " +
             (status ? std::to_string(status) : std::string("no answer"));
  if (!again.empty()) again += ")";
  std::printf(
      "load: %d submissions from %d connections in %.2f s: %d accepted, %d refused, %d failed; sent again %d times%s; "
      "%.1f verified/s; latency ms %s\n",
      o.submissions, o.connections, seconds, accepted.load(), refused.load(), failed.load(),
      std::accumulate(resent.begin(), resent.end(), 0, [](int sum, const auto& entry) { return sum + entry.second; }),
      again.c_str(), accepted / seconds, submitted.summary().c_str());
  if (!o.acceptedFile.empty()) {
    std::ofstream out(o.acceptedFile);
    for (const auto& name : acceptedNames) out << name << '\n';
  }

  if (o.reads > 0 && !acceptedNames.empty()) {
    std::atomic<int> readFailures{0};
    Latencies read;
    const double readSeconds = spread(o, o.reads, [&](int i, httplib::Client& client) {
      const std::string path =
          i % 2 == 0 ? "/v1/leaderboards/" + o.leaderboard + "/players/" + acceptedNames[i / 2 % acceptedNames.size()]
                     : "/v1/leaderboards/" + o.leaderboard + "?limit=10";
      const auto sent = Clock::now();
      const auto res = client.Get(path);
      read.add(millisecondsSince(sent));
      if (!res || res->status != 200) ++readFailures;
    });
    std::printf("reads: %d from %d connections in %.2f s, %d failed: %.0f/s; latency ms %s\n", o.reads, o.connections,
                readSeconds, readFailures.load(), o.reads / readSeconds, read.summary().c_str());
    if (readFailures > 0) return 1;
  }
  return failed == 0 && refused == 0 ? 0 : 1;
}
