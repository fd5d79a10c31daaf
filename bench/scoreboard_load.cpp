// A bounded load on a scoreboard server on this machine: N honest submissions of one
// recorded game from C keep-alive connections, each under its own player name and signed
// as the game signs. The server counts a game once, so each submission plays a few
// frames more after the game's end: another game to the server, with the same score.
// Prints the submissions verified per second and the latency percentiles.
//   scoreboard_load PORT REPLAY SCORE [SUBMISSIONS] [CONNECTIONS]
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/gameservices/score_signature.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: scoreboard_load PORT REPLAY SCORE [SUBMISSIONS] [CONNECTIONS]\n", stderr);
    return 2;
  }
  const int port = std::stoi(argv[1]);
  std::ifstream in(argv[2], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string replay = text.str();
  const long long score = std::stoll(argv[3]);
  const int submissions = argc > 4 ? std::clamp(std::stoi(argv[4]), 1, 100000) : 2000;
  const int connections = argc > 5 ? std::clamp(std::stoi(argv[5]), 1, 256) : 32;

  char keyDir[] = "/tmp/scoreboard-load-XXXXXX";
  std::string error;
  const auto key = ::mkdtemp(keyDir) ? gameservices::DeviceKey::loadOrCreate(std::string(keyDir) + "/device.key", error)
                                     : std::nullopt;
  if (!key) {
    std::fprintf(stderr, "scoreboard_load: cannot make a key: %s\n", error.c_str());
    return 1;
  }

  std::atomic<int> next{0}, accepted{0}, refused{0}, failed{0};
  std::mutex latencyMutex;
  std::vector<double> latencies;
  latencies.reserve(static_cast<std::size_t>(submissions));
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> clients;
  for (int c = 0; c < connections; ++c) {
    clients.emplace_back([&] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_read_timeout(120, 0);
      for (int i = next++; i < submissions; i = next++) {
        const std::string player = "load-" + std::to_string(i),
                          game = replay + "frames " + std::to_string(i + 1) + "\n";
        const nlohmann::json body{{"player", player},
                                  {"leaderboard", "load"},
                                  {"score", score},
                                  {"replay", game},
                                  {"key", key->publicKeyHex()},
                                  {"signature", key->signHex(gameservices::signedScoreText(
                                                    "load", player, score, gameservices::sha256Hex(game)))}};
        const auto sent = std::chrono::steady_clock::now();
        const auto res = client.Post("/v1/scores", body.dump(), "application/json");
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count();
        if (!res)
          ++failed;
        else if (res->status == 201)
          ++accepted;
        else
          ++refused;
        std::lock_guard lock(latencyMutex);
        latencies.push_back(ms);
      }
    });
  }
  for (auto& t : clients) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::sort(latencies.begin(), latencies.end());
  auto at = [&](double q) {
    return latencies[std::min(latencies.size() - 1, static_cast<std::size_t>(q * latencies.size()))];
  };
  std::printf(
      "load: %d submissions from %d connections in %.2f s: %d accepted, %d refused, %d failed; %.1f verified/s; "
      "latency ms p50=%.1f p90=%.1f p99=%.1f max=%.1f\n",
      submissions, connections, seconds, accepted.load(), refused.load(), failed.load(), accepted / seconds, at(0.5),
      at(0.9), at(0.99), latencies.back());
  std::filesystem::remove_all(keyDir);
  return failed == 0 && refused == 0 ? 0 : 1;
}
