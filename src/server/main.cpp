// brickfall-server: the scoreboard that takes a score only when its replay, played
// again on the game's own engine, ends in a finished game with exactly that score.
//   brickfall-server --listen 127.0.0.1:PORT --db FILE|postgresql://... [--allow-origin ORIGIN]
// Port 0 takes a free port; the first line on standard output names the address.
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "app/assets_folder.h"
#include "app/build_identity.h"
#include "server/http_api.h"
#include "server/http_server.h"
#include "server/replay_check.h"
#include "server/score_store.h"
#include "server/validation.h"

namespace {

// The values set here are the defaults: the parser writes over only those given on the command
// line. Beyond playReplay itself, a child started with --play-replay uses only assetsDir and
// cpuSeconds; the other options matter to the listening server alone.
struct ServerOptions {
  std::string listen = "127.0.0.1:8080";
  std::string database = "scoreboard.sqlite3";
  std::string assetsDir;
  // hardware_concurrency() may return 0 when the count is unknown, so the max keeps at least one
  // worker; with none, a queued replay would wait forever.
  int workers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  server::HttpLimits http;
  std::size_t queueLimit = 256;
  std::size_t maxReplayKib = 8 * 1024;
  double maxReplayMinutes = 90.0;
  int cpuSeconds = 60;
  std::vector<std::string> pageOrigins = {"*"};
  server::StoreLimits store;
  bool playReplay = false;          // the child's side: play one replay from standard input
  std::optional<std::int64_t> now;  // the clock stands at this Unix time (tests)
};

bool splitAddress(const std::string& text, std::string& host, int& port) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = text.substr(0, colon);
  const std::string digits = text.substr(colon + 1);
  // At most five digits keep std::stoi within an int: 99999 is converted and then refused by the
  // range test below, while a sign, a space or a missing port is refused here.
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
  cli.add_option("--http-threads", o.http.threads,
                 "Requests with a body (scores to check) handled at once; reads have threads of their own")
      ->check(CLI::Range(1, 4096))
      ->capture_default_str();
  cli.add_option("--idle-timeout", o.http.idleSeconds,
                 "Seconds a connection may wait before it begins a request (or its next one)")
      ->check(CLI::Range(0.01, 3600.0))
      ->capture_default_str();
  cli.add_option("--read-timeout", o.http.readSeconds,
                 "Seconds a request may take to arrive whole, from its first byte")
      ->check(CLI::Range(0.01, 3600.0))
      ->capture_default_str();
  cli.add_option("--write-timeout", o.http.writeSeconds, "Seconds a client may take to receive an answer")
      ->check(CLI::Range(0.01, 3600.0))
      ->capture_default_str();
  cli.add_option("--max-connections", o.http.connections, "Connections open at once; past them a client gets 503")
      ->check(CLI::Range(1, 1000000))
      ->capture_default_str();
  cli.add_option("--max-connections-per-address", o.http.connectionsPerAddress,
                 "Connections open at once from one client address (behind a proxy: the proxy's)")
      ->check(CLI::Range(1, 1000000))
      ->capture_default_str();
  cli.add_option("--max-requests-per-connection", o.http.requestsPerConnection,
                 "Requests one connection may make before the server closes it")
      ->check(CLI::Range(1, 1000000))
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
  cli.add_option("--db-connections", o.store.connections,
                 "Connections this server keeps to the store (PostgreSQL: all servers on one database share its "
                 "max_connections; SQLite: for reads)")
      ->check(CLI::Range(1, 1000))
      ->capture_default_str();
  cli.add_option("--db-timeout-ms", o.store.timeoutMs,
                 "Longest a query to the store may take, or wait for a lock, before the request is answered 503")
      ->check(CLI::Range(100, 600000))
      ->capture_default_str();
  cli.add_option("--now", o.now, "The server's clock stands at this Unix time, in seconds (for tests)")
      ->check(CLI::Range(std::int64_t{0}, std::int64_t{253402300799}));
  // Origins given on the command line replace the default * rather than join it. The validator's
  // function returns the fault as text, and an empty text accepts the value.
  cli.add_option("--allow-origin", o.pageOrigins,
                 "A web page's origin (https://host[:port]) that may call the server from a browser; repeat for "
                 "more; * for any page")
      ->check(CLI::Validator(server::pageOriginFault, "ORIGIN"))
      ->capture_default_str();
  cli.add_flag("--play-replay", o.playReplay, "Play one replay from standard input (the server's own children)")
      ->group("");
  try {
    // parse() also throws for --help, so exit() prints either the help or the fault and gives the
    // matching status, 0 for help and nonzero for a bad option.
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return cli.exit(e);
  }
  if (o.assetsDir.empty()) o.assetsDir = findAssetsFolder(argv[0]);
  if (o.assetsDir.empty()) {
    std::fputs("brickfall-server: cannot find the game's assets beside the program (use --assets DIR)\n", stderr);
    return 1;
  }
  // The child leaves before any listening, signal or store set-up. Its exit status goes back to
  // ReplayChecker::play(), which takes 2 to mean a malformed replay, so a failure ahead of this
  // line must not return 2.
  if (o.playReplay) return server::playReplayChild(o.assetsDir, o.cpuSeconds);

  std::string host;
  int port = 0;
  if (!splitAddress(o.listen, host, port)) {
    std::fprintf(stderr, "brickfall-server: --listen needs HOST:PORT, not %s\n", o.listen.c_str());
    return 2;
  }
  std::error_code ec;
  // The link leads to the running file whatever argv[0] or the working directory says; the checker
  // starts each replay's child from this path.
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
  // The block comes before the server's threads start because new threads inherit the mask: one
  // made earlier could take SIGTERM by its default action and end the process without http.stop().
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::string error;
  // The order of store, checker and HTTP server matters: the routes are built on the first two,
  // and destruction runs backwards, so the server goes first.
  auto store = server::openScoreStore(o.database, o.store, error);
  if (!store) {
    std::fprintf(stderr, "brickfall-server: %s\n", error.c_str());
    return 1;
  }
  server::CheckLimits limits;
  limits.replayBytes = o.maxReplayKib * 1024;
  limits.gameSeconds = o.maxReplayMinutes * 60.0;
  // With the default 90 minutes this is 90 * 60 = 5400 s of game time and 5400 * 250 = 1,350,000
  // frames.
  limits.frames = static_cast<std::uint64_t>(limits.gameSeconds * 250.0);
  limits.cpuSeconds = o.cpuSeconds;
  // A child that waits uses no CPU time, so the CPU limit alone might never end it. The parent's
  // wall-clock limit does: 60 CPU seconds give 120 s.
  limits.wallSeconds = o.cpuSeconds * 2;
  server::ReplayChecker checker(program, o.assetsDir, buildIdentity(), limits, o.workers, o.queueLimit);

  // A replay and the rest of the submission, no more.
  o.http.reader.bodyBytes = limits.replayBytes + 64 * 1024;
  server::HttpServer http(o.http,
                          server::scoreboardRoutes(*store, checker, buildIdentity(), o.pageOrigins, [fixed = o.now] {
                            return fixed ? static_cast<std::time_t>(*fixed) : std::time(nullptr);
                          }));
  const int bound = http.listen(host, port, error);
  if (bound < 0) {
    std::fprintf(stderr, "brickfall-server: cannot listen on %s: %s\n", o.listen.c_str(), error.c_str());
    return 1;
  }
  std::printf("brickfall-server: listening on http://%s:%d (build %s, %d replay workers, %s)\n", host.c_str(), bound,
              buildIdentity(), o.workers, server::shownDatabase(o.database).c_str());
  // Standard output into a pipe or file is buffered, so without the flush a program waiting for
  // the address would not see it while the server runs.
  std::fflush(stdout);

  // sigwait() receives the signal in an ordinary thread, so http.stop() may take locks or
  // allocate, which a signal handler must not do.
  std::thread stopper([&http, stopSignals] {
    int signalNumber = 0;
    sigwait(&stopSignals, &signalNumber);
    http.stop();
  });
  http.run();  // returns only once stopped
  // The stopper uses http by reference, so it must end before http is destroyed; destroying a
  // thread not yet joined would also terminate the program.
  stopper.join();
  return 0;
}
