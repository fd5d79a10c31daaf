// brickfall-server: the scoreboard that takes a score only when its replay, played
// again on the game's own engine, ends in a finished game with exactly that score.
//   brickfall-server --listen 127.0.0.1:PORT --db FILE|postgresql://... [--allow-origin ORIGIN]
// Port 0 takes a free port; the first line on standard output names the address.
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/assets_folder.h"
#include "app/build_identity.h"
#include "server/daily_routes.h"
#include "server/http_api.h"
#include "server/replay_check.h"
#include "server/score_store.h"
#include "server/validation.h"

namespace {

struct ServerOptions {
  std::string listen = "127.0.0.1:8080";
  std::string database = "scoreboard.sqlite3";
  std::string assetsDir;
  int workers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  int httpThreads = 64;
  std::size_t queueLimit = 256;
  std::size_t maxReplayKib = 8 * 1024;
  double maxReplayMinutes = 60.0;
  int cpuSeconds = 60;
  std::vector<std::string> pageOrigins = {"*"};
  bool playReplay = false;          // the child's side: play one replay from standard input
  std::optional<std::int64_t> now;  // the clock stands at this Unix time (tests)
};

bool splitAddress(const std::string& text, std::string& host, int& port) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = text.substr(0, colon);
  const std::string digits = text.substr(colon + 1);
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  port = std::stoi(digits);
  return port <= 65535;
}

}  // namespace

int main(int argc, char** argv) {
  ServerOptions o;
  CLI::App cli("The Brickfall scoreboard: every score is checked by playing its replay again.", "brickfall-server");
  cli.add_option("--listen", o.listen, "HOST:PORT to listen on (port 0: any free port)")->capture_default_str();
  cli.add_option("--db", o.database, "A SQLite file, or a postgresql:// address")->capture_default_str();
  cli.add_option("--assets", o.assetsDir, "The game's assets folder (default: found beside the program)");
  cli.add_option("--workers", o.workers, "Replays played at once")->check(CLI::Range(1, 1024))->capture_default_str();
  cli.add_option("--http-threads", o.httpThreads, "Requests handled at once")
      ->check(CLI::Range(1, 4096))
      ->capture_default_str();
  cli.add_option("--queue", o.queueLimit, "Replays that may wait for a worker before the server answers busy")
      ->check(CLI::Range(1, 100000))
      ->capture_default_str();
  cli.add_option("--max-replay-kib", o.maxReplayKib, "Largest replay taken, in KiB")
      ->check(CLI::Range(1, 256 * 1024))
      ->capture_default_str();
  cli.add_option("--max-replay-minutes", o.maxReplayMinutes, "Most game time a replay may last")
      ->check(CLI::Range(0.1, 24.0 * 60))
      ->capture_default_str();
  cli.add_option("--cpu-seconds", o.cpuSeconds, "CPU time one replay may take to play")
      ->check(CLI::Range(1, 3600))
      ->capture_default_str();
  cli.add_option("--now", o.now, "The server's clock stands at this Unix time, in seconds (for tests)")
      ->check(CLI::Range(std::int64_t{0}, std::int64_t{253402300799}));
  cli.add_option("--allow-origin", o.pageOrigins,
                 "A web page's origin (https://host[:port]) that may call the server from a browser; repeat for "
                 "more; * for any page")
      ->check(CLI::Validator(server::pageOriginFault, "ORIGIN"))
      ->capture_default_str();
  cli.add_flag("--play-replay", o.playReplay, "Play one replay from standard input (the server's own children)")
      ->group("");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return cli.exit(e);
  }
  if (o.assetsDir.empty()) o.assetsDir = findAssetsFolder(argv[0]);
  if (o.assetsDir.empty()) {
    std::fputs("brickfall-server: cannot find the game's assets beside the program (use --assets DIR)\n", stderr);
    return 1;
  }
  if (o.playReplay) return server::playReplayChild(o.assetsDir, o.cpuSeconds);

  std::string host;
  int port = 0;
  if (!splitAddress(o.listen, host, port)) {
    std::fprintf(stderr, "brickfall-server: --listen needs HOST:PORT, not %s\n", o.listen.c_str());
    return 2;
  }
  std::error_code ec;
  const std::string program = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) {
    std::fputs("brickfall-server: cannot find its own program file\n", stderr);
    return 1;
  }

  // Signals are taken by one thread, which stops the server; pipes that close early are
  // answered by their write failing.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::string error;
  auto store = server::openScoreStore(o.database, o.httpThreads, error);
  if (!store) {
    std::fprintf(stderr, "brickfall-server: %s\n", error.c_str());
    return 1;
  }
  server::CheckLimits limits;
  limits.replayBytes = o.maxReplayKib * 1024;
  limits.gameSeconds = o.maxReplayMinutes * 60.0;
  limits.frames = static_cast<std::uint64_t>(limits.gameSeconds * 250.0);
  limits.cpuSeconds = o.cpuSeconds;
  limits.wallSeconds = o.cpuSeconds * 2;
  server::ReplayChecker checker(program, o.assetsDir, buildIdentity(), limits, o.workers, o.queueLimit);

  httplib::Server http;
  const int httpThreads = o.httpThreads;
  http.new_task_queue = [httpThreads] { return new httplib::ThreadPool(static_cast<std::size_t>(httpThreads)); };
  // A replay and the rest of the submission, no more.
  http.set_payload_max_length(limits.replayBytes + 64 * 1024);
  http.set_keep_alive_max_count(10000);
  http.set_read_timeout(30, 0);
  http.set_write_timeout(30, 0);
  http.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    std::fprintf(stderr, "brickfall-server: %s %s %d\n", req.method.c_str(), req.path.c_str(), res.status);
  });
  server::addRoutes(http, *store, checker, buildIdentity(), o.pageOrigins);
  server::addDailyRoutes(http, *store, checker,
                         [fixed = o.now] { return fixed ? static_cast<std::time_t>(*fixed) : std::time(nullptr); });

  const int bound = port == 0 ? http.bind_to_any_port(host) : (http.bind_to_port(host, port) ? port : -1);
  if (bound < 0) {
    std::fprintf(stderr, "brickfall-server: cannot listen on %s\n", o.listen.c_str());
    return 1;
  }
  std::printf("brickfall-server: listening on http://%s:%d (build %s, %d replay workers, %s)\n", host.c_str(), bound,
              buildIdentity(), o.workers, server::shownDatabase(o.database).c_str());
  std::fflush(stdout);

  std::thread stopper([&http, stopSignals] {
    int signalNumber = 0;
    sigwait(&stopSignals, &signalNumber);
    http.stop();
  });
  const bool served = http.listen_after_bind();
  if (!served) ::kill(::getpid(), SIGTERM);  // wakes the stopping thread: nothing to wait for any more
  stopper.join();
  return served ? 0 : 1;
}
