// The scoreboard's HTTP/1.1 front: one thread waits on every connection at once
// (epoll), reads requests with the strict RequestReader, and hands each whole request
// to a pool of threads that run the routes (requests with a body and without have
// threads of their own); the answer goes back to the waiting thread, which writes it. A connection costs a few KiB
// while it waits, whatever its client does, and every wait has a deadline:
//   - no request begun within `idleSeconds` of the connection opening or of the last
//     answer: closed;
//   - a request begun but not whole within `readSeconds` of its first byte, however its
//     bytes trickle in: 408, closed;
//   - an answer not taken by the client within `writeSeconds`: closed.
// Beyond `connections` in all, or `connectionsPerAddress` from one client address, a new
// connection is answered 503 with Retry-After and closed at once; so is a request when
// `queue` requests already wait for a thread or when the bodies held would pass
// `bodyMemory`. A connection serves at most `requestsPerConnection` requests. stop()
// takes no more requests, answers those it holds whole, and returns from run().
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/http_request.h"

namespace server {

struct HttpLimits {
  ReaderLimits reader;
  std::size_t bodyMemory = 512u << 20;
  double idleSeconds = 10;
  double readSeconds = 60;
  double writeSeconds = 30;
  int connections = 2048;
  int connectionsPerAddress = 256;
  int requestsPerConnection = 1000;
  int threads = 64;         // for requests with a body
  int quickThreads = 8;     // for requests without one
  std::size_t queue = 256;  // of each kind
};

struct HttpRoutes {
  // Answers a whole request (the router fills its `matches`); runs on the pool's threads.
  std::function<void(Request&, Response&)> handle;
  // Dresses an answer the front gives itself, its status set: a request it cannot read,
  // a timeout, busy. `request` holds what was read of it (its head, when that was read).
  std::function<void(const Request& request, Response&, const std::string& detail)> refuse;
};

class HttpServer {
 public:
  HttpServer(HttpLimits limits, HttpRoutes routes);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on HOST:PORT (port 0: a free one); the port, or -1 with `error` set.
  int listen(const std::string& host, int port, std::string& error);
  // Serves until stop() has been called and every request held whole is answered.
  void run();
  // From any thread.
  void stop();

 private:
  using Clock = std::chrono::steady_clock;
  struct Connection;
  struct Job {
    std::uint64_t connection;
    Request request;
  };
  struct Answer {
    std::uint64_t connection;
    Response response;
  };

  void acceptAll();
  void readFrom(Connection& c);
  void advance(Connection& c);
  void dispatch(Connection& c);
  void refuse(Connection& c, int status, const std::string& detail);
  void answer(Connection& c, const Response& response, bool close);
  void writeTo(Connection& c);
  void close(Connection& c);
  void watch(Connection& c, std::uint32_t events);
  bool holdBody(Connection& c, std::size_t bytes);
  void takeAnswers();
  void beginStop();
  void sweep(Clock::time_point now);
  struct Lane {
    std::condition_variable ready;
    std::deque<Job> jobs;
  };
  void serveJobs(Lane& lane);

  HttpLimits limits_;
  HttpRoutes routes_;
  int listener_ = -1, epoll_ = -1, wake_ = -1;
  bool accepting_ = true, stopping_ = false;
  std::uint64_t nextId_ = 2;
  std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> connections_;
  std::unordered_map<std::string, int> perAddress_;
  int counted_ = 0, refusing_ = 0;
  std::size_t bodyBytesHeld_ = 0;
  std::size_t refusedSinceLog_ = 0;
  Clock::time_point lastRefusalLog_{};

  std::mutex mutex_;
  // Requests with a body (a score, whose replay is checked: up to the check's limits)
  // and without (reads of the board, health, preflights: answered from the store at
  // once) wait for threads of their own, so that checks never hold up a read.
  Lane withBody_, withoutBody_;
  std::vector<Answer> answers_;
  bool stopRequested_ = false, workersQuit_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace server
