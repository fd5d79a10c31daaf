/*
 * One thread owns the connections and moves each through reading, handling, writing and lingering,
 * while worker threads only take jobs and hand back answers. Bytes pass from readFrom to advance,
 * which drives the reader; a whole request goes through dispatch into a lane, and its answer
 * returns through takeAnswers and answer to writeTo. The mutex guards the lanes, the answers and
 * the flags set by other threads; the connection table and its counters have no lock, because only
 * the thread in run() works on them while it serves. listen() must succeed before run(), since it
 * makes the epoll and wake descriptors.
 */
#include "server/http_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "server/server_log.h"

namespace server {

namespace {

// Connections share the epoll id space with these two, so nextId_ starts at 2.
constexpr std::uint64_t kListenerId = 0, kWakeId = 1;
// Connections refused over the caps that are still being told so; past this many a
// refused connection is closed unanswered.
constexpr int kMostRefusing = 256;
// After an answer that ends a connection, what the client still sends is read and
// dropped for this long, and this much, so that the answer reaches it rather than a
// reset. A body refused from its declared length is dropped whole when it is at most
// four times the limit: simple clients send all of it before they read the answer.
constexpr double kLingerSeconds = 2.0;
constexpr std::size_t kLingerBytes = 1u << 20;
constexpr std::uint64_t kDroppedBodiesPerLimit = 4;
// Also the longest epoll_wait, so deadlines are checked about this often even when no event comes.
constexpr auto kSweepEvery = std::chrono::milliseconds(100);
// Files the server needs besides its connections: the store, the replay children's pipes.
constexpr rlim_t kOtherFiles = 256;
constexpr const char* kRetryAfterSeconds = "5";

std::chrono::steady_clock::duration seconds(double s) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
}

// The address without its port, so that all connections from one client address share one count in
// perAddress_. A family other than IPv4 or IPv6 gives an empty text.
std::string addressText(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
  else if (address.ss_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text, sizeof text);
  return text;
}

}  // namespace

// Touched only by the thread in run(); workers know a connection by its id alone. `deadline` means
// something different in each state: the idle or read limit while Reading, the write limit while
// Writing, the end of the drain while Lingering, and nothing while Handling.
struct HttpServer::Connection {
  enum class State { Reading, Handling, Writing, Lingering };
  Connection(int socket, std::uint64_t ident, std::string from, const ReaderLimits& limits)
      : fd(socket), id(ident), address(std::move(from)), reader(limits) {}
  int fd;
  std::uint64_t id;
  std::string address;
  RequestReader reader;
  std::string in;  // read, not yet taken by the reader
  std::string out;
  // How much of `out` the socket has taken.
  std::size_t outAt = 0;
  State state = State::Reading;
  Clock::time_point deadline;
  // Separates an idle connection, closed silently when late, from one with a partial request,
  // which is told 408.
  bool requestBegun = false;
  bool closeAfter = false;
  bool counted = true;  // within the caps (false: refused over them)
  int served = 0;
  // This connection's share of bodyBytesHeld_; takeAnswers or close() gives it back.
  std::size_t bodyHeld = 0;
  std::size_t dropped = 0;  // bytes read and dropped while lingering
  // The mask epoll holds for this socket, kept so that watch() can skip calls that change nothing.
  std::uint32_t events = 0;
  std::string logHead;  // "METHOD TARGET" of the request being answered
};

HttpServer::HttpServer(HttpLimits limits, HttpRoutes routes) : limits_(limits), routes_(std::move(routes)) {}

// Must not run while run() is still going. Workers finish the jobs still queued before they quit,
// and they are joined before wake_ is closed because they write to it after each answer.
HttpServer::~HttpServer() {
  {
    std::lock_guard lock(mutex_);
    workersQuit_ = true;
  }
  withBody_.ready.notify_all();
  withoutBody_.ready.notify_all();
  for (auto& worker : workers_) worker.join();
  for (auto& [id, c] : connections_) ::close(c->fd);
  for (const int fd : {listener_, epoll_, wake_})
    if (fd >= 0) ::close(fd);
}

int HttpServer::listen(const std::string& host, int port, std::string& error) {
  // Every connection is a file; make room for the caps, or lower them to what fits.
  rlimit files{};
  // With the default limits this is 2048 + 256 + 256 = 2560 files.
  const rlim_t wanted = static_cast<rlim_t>(limits_.connections) + kMostRefusing + kOtherFiles;
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < wanted) {
    files.rlim_cur = std::min(wanted, files.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < wanted) {
      // If the hard limit is 1024, for example, 1024 - 256 - 256 leaves 512 connections.
      limits_.connections = static_cast<int>(files.rlim_cur - kMostRefusing - kOtherFiles);
      logLine("only " + std::to_string(files.rlim_cur) + " files may be open: at most " +
              std::to_string(limits_.connections) + " connections");
    }
  }

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0) {
    error = host + ": " + ::gai_strerror(rc);
    return -1;
  }
  // The first address that can be bound and listened on wins; the rest are not tried.
  for (addrinfo* a = found; a && listener_ < 0; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0) {
      listener_ = fd;
    } else {
      // Taken before the close, which may change errno.
      error = std::strerror(errno);
      ::close(fd);
    }
  }
  ::freeaddrinfo(found);
  if (listener_ < 0) return -1;
  // Asks the socket for its port, since port 0 lets the system choose one.
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length);
  const int boundPort = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                                          : reinterpret_cast<sockaddr_in&>(bound).sin_port);

  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (epoll_ < 0 || wake_ < 0) {
    error = std::strerror(errno);
    return -1;
  }
  epoll_event listening{EPOLLIN, {.u64 = kListenerId}};
  epoll_event waking{EPOLLIN, {.u64 = kWakeId}};
  ::epoll_ctl(epoll_, EPOLL_CTL_ADD, listener_, &listening);
  ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &waking);
  return boundPort;
}

void HttpServer::stop() {
  {
    // The flag goes up before the wake, so the woken thread is sure to see it in takeAnswers. The
    // work of stopping is left to that thread, as it alone may touch the connections.
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
}

void HttpServer::run() {
  for (int i = 0; i < limits_.threads; ++i) workers_.emplace_back([this] { serveJobs(withBody_); });
  for (int i = 0; i < limits_.quickThreads; ++i) workers_.emplace_back([this] { serveJobs(withoutBody_); });
  std::array<epoll_event, 256> events{};
  Clock::time_point nextSweep = Clock::now();
  for (;;) {
    if (stopping_) {
      // Done once no request held whole waits for its answer or its writing.
      bool busy = false;
      for (const auto& [id, c] : connections_)
        busy = busy || c->state == Connection::State::Handling || c->state == Connection::State::Writing;
      if (!busy) break;
    }
    const int ready =
        ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), static_cast<int>(kSweepEvery.count()));
    for (int i = 0; i < ready; ++i) {
      // Events carry an id, not a pointer or descriptor: an earlier event of the same batch may
      // have closed the connection and its descriptor number may be in use again, but ids are not
      // reused.
      const std::uint64_t id = events[i].data.u64;
      if (id == kListenerId) {
        acceptAll();
        continue;
      }
      if (id == kWakeId) {
        std::uint64_t count = 0;
        // The counter is emptied before the answers are taken. The other way round, an answer
        // pushed between the two steps would lose its wake-up.
        [[maybe_unused]] const auto got = ::read(wake_, &count, sizeof count);
        takeAnswers();
        continue;
      }
      const auto found = connections_.find(id);
      if (found == connections_.end()) continue;
      Connection& c = *found->second;
      if (events[i].events & EPOLLOUT) writeTo(c);
      // The connection may be gone by now; look again.
      if (!connections_.count(id)) continue;
      if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) readFrom(c);
    }
    if (const auto now = Clock::now(); now >= nextSweep) {
      sweep(now);
      nextSweep = now + kSweepEvery;
    }
  }
  for (auto& [id, c] : connections_) ::close(c->fd);
  connections_.clear();
}

void HttpServer::acceptAll() {
  for (;;) {
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    const int fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&from), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE) {
        // Out of files: wait for some to close rather than spin on the listener.
        logLine(std::string("cannot take a connection: ") + std::strerror(errno));
        // With an empty mask the listener stays registered but silent; sweep() turns it on again.
        epoll_event none{0, {.u64 = kListenerId}};
        ::epoll_ctl(epoll_, EPOLL_CTL_MOD, listener_, &none);
        accepting_ = false;
      }
      return;
    }
    std::string address = addressText(from);
    const auto fromThere = perAddress_.find(address);
    // Both caps look only at counted connections; those being refused have their own counter and
    // limit.
    const bool within = counted_ < limits_.connections &&
                        (fromThere == perAddress_.end() || fromThere->second < limits_.connectionsPerAddress);
    if (!within && refusing_ >= kMostRefusing) {
      ::close(fd);
      ++refusedSinceLog_;
      continue;
    }
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    const std::uint64_t id = nextId_++;
    auto owned = std::make_unique<Connection>(fd, id, std::move(address), limits_.reader);
    Connection& c = *owned;
    connections_.emplace(id, std::move(owned));
    // Registered with no events, matching the initial `events` of 0, so the first watch() call
    // takes effect.
    epoll_event event{0, {.u64 = id}};
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
    // This and the counters are set before refuse(), which can close the connection at once;
    // close() uses them to lower the right count.
    c.counted = within;
    if (within) {
      ++counted_;
      ++perAddress_[c.address];
      c.deadline = Clock::now() + seconds(limits_.idleSeconds);
      watch(c, EPOLLIN);
    } else {
      ++refusing_;
      ++refusedSinceLog_;
      refuse(c, 503, "the server has too many connections; try again soon");
    }
  }
}

void HttpServer::readFrom(Connection& c) {
  // While a request is answered its connection is not read, so only a hang-up or an
  // error comes here then: its client is gone.
  if (c.state == Connection::State::Handling || c.state == Connection::State::Writing) return close(c);
  std::array<char, 64 * 1024> buffer{};
  // A few reads at a time, so one fast client cannot hold the others up.
  for (int reads = 0; reads < 4; ++reads) {
    // The epoll registration is level-triggered, so bytes left after four reads (at most 256 KiB)
    // are reported again on the next turn.
    const ssize_t got = ::recv(c.fd, buffer.data(), buffer.size(), 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (got <= 0) return close(c);  // the client is gone, or closed its side: nothing to answer
    if (c.state == Connection::State::Lingering) {
      c.dropped += static_cast<std::size_t>(got);
      const std::uint64_t declared = c.reader.declaredBodyBytes();
      // With the default 8 MiB limit, a declared 20 MiB is within 32 MiB and may be dropped whole,
      // while a declared 40 MiB gets only the 1 MiB allowance. The linger deadline applies either
      // way.
      const bool dropWhole = declared <= kDroppedBodiesPerLimit * limits_.reader.bodyBytes;
      if (c.dropped > std::max<std::uint64_t>(kLingerBytes, dropWhole ? declared : 0)) return close(c);
      continue;
    }
    c.in.append(buffer.data(), static_cast<std::size_t>(got));
    advance(c);
    if (c.state != Connection::State::Reading) return;
  }
}

// Runs the reader over the bytes in `in` until it needs more, has a whole request or fails. Bytes
// behind a whole request stay in `in` for writeTo to take up after the answer.
void HttpServer::advance(Connection& c) {
  for (;;) {
    const RequestReader::Step step = c.reader.read(c.in);
    // Happens once per request, so later bytes do not push the read deadline back.
    if (c.reader.started() && !c.requestBegun) {
      c.requestBegun = true;
      c.deadline = Clock::now() + seconds(limits_.readSeconds);
    }
    switch (step) {
      case RequestReader::Step::NeedMore:
        // A chunked body grows as it comes; it is held within the servers' memory for bodies.
        if (!holdBody(c, c.reader.request().body.size()))
          return refuse(c, 503, "the server holds too many requests; try again soon");
        return;
      case RequestReader::Step::HeadReady:
        // The whole declared length is reserved before the body arrives, so a request that cannot
        // fit is turned away early.
        if (!holdBody(c, c.reader.declaredBodyBytes()))
          return refuse(c, 503, "the server holds too many requests; try again soon");
        // If body bytes are already here the client did not wait, and the interim answer is left
        // out.
        if (c.reader.wantsContinue() && c.reader.bodyStarted() && c.in.empty()) {
          // The send buffer is empty while a request is read, so these few bytes go whole.
          static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
          [[maybe_unused]] const auto sent = ::send(c.fd, kContinue.data(), kContinue.size(), MSG_NOSIGNAL);
        }
        continue;
      case RequestReader::Step::Complete: return dispatch(c);
      case RequestReader::Step::Fault: return refuse(c, c.reader.faultStatus(), c.reader.faultDetail());
    }
  }
}

// Raises the connection's reservation to `bytes`, never lowering it. On false nothing has changed,
// and the caller must refuse the request.
bool HttpServer::holdBody(Connection& c, std::size_t bytes) {
  if (bytes <= c.bodyHeld) return true;
  // The connection's old share is replaced, not added to: with 500 MiB held in all, 6 of them
  // here, growing to 20 gives 500 - 6 + 20 = 514, over a limit of 512.
  if (bodyBytesHeld_ - c.bodyHeld + bytes > limits_.bodyMemory) return false;
  bodyBytesHeld_ += bytes - c.bodyHeld;
  c.bodyHeld = bytes;
  return true;
}

void HttpServer::dispatch(Connection& c) {
  Request& request = c.reader.request();
  // Copied first, because the request is moved into the job below.
  c.logHead = request.method + " " + request.target;
  Lane& lane = request.body.empty() ? withoutBody_ : withBody_;
  {
    std::lock_guard lock(mutex_);
    // The request is moved only when there is room, so on a full lane refuse() still finds it
    // whole.
    if (lane.jobs.size() < limits_.queue) {
      lane.jobs.push_back({c.id, std::move(request)});
      c.state = Connection::State::Handling;
    }
  }
  if (c.state != Connection::State::Handling)
    return refuse(c, 503, "too many requests wait for the server; try again soon");
  lane.ready.notify_one();
  // An empty mask stops reading, which holds back a client that sends ahead; epoll still reports
  // hang-ups and errors.
  watch(c, 0);
}

// The body of each worker thread. The lock covers only the queue and the answers, not the handler,
// so handlers run side by side and must allow for that.
void HttpServer::serveJobs(Lane& lane) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      lane.ready.wait(lock, [&] { return workersQuit_ || !lane.jobs.empty(); });
      // Reached with an empty lane only when quitting, so queued jobs are still run first.
      if (lane.jobs.empty()) return;
      job = std::move(lane.jobs.front());
      lane.jobs.pop_front();
    }
    Response response;
    try {
      routes_.handle(job.request, response);
    } catch (const std::exception& e) {
      logLine(std::string("a request failed: ") + e.what());
      // Starts afresh, dropping whatever the handler had filled in before it threw. The refuse
      // callback therefore runs on worker threads as well as on the thread in run().
      response = Response();
      response.status = 500;
      routes_.refuse(job.request, response, "the server could not answer");
    }
    job.request = Request();  // the body goes now, not when the answer is written
    {
      std::lock_guard lock(mutex_);
      answers_.push_back({job.connection, std::move(response)});
    }
    // Written after the answer is pushed, so the woken thread finds it. Several writes may merge
    // into one event, which is enough because takeAnswers takes all that wait.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
  }
}

void HttpServer::takeAnswers() {
  std::vector<Answer> answers;
  bool stopNow = false;
  {
    std::lock_guard lock(mutex_);
    // The swap keeps the lock short: no socket is written while workers wait for it.
    answers.swap(answers_);
    // True once only, since beginStop sets stopping_.
    stopNow = stopRequested_ && !stopping_;
  }
  for (Answer& a : answers) {
    const auto found = connections_.find(a.connection);
    if (found == connections_.end()) continue;  // its client went away meanwhile
    Connection& c = *found->second;
    bodyBytesHeld_ -= c.bodyHeld;
    c.bodyHeld = 0;
    // With a limit of 1000, the answer sent when `served` is 999 is the last and says so.
    answer(c, a.response, stopping_ || c.reader.wantsClose() || c.served + 1 >= limits_.requestsPerConnection);
  }
  if (stopNow) beginStop();
}

// Always ends the connection, as the bytes that follow may belong to a request that was not read
// to its end. It may destroy `c` before returning.
void HttpServer::refuse(Connection& c, int status, const std::string& detail) {
  Request& request = c.reader.request();
  if (c.logHead.empty())
    c.logHead = (request.method.empty() ? "-" : request.method) + " " + (request.target.empty() ? "-" : request.target);
  Response response;
  response.status = status;
  if (status == 503) response.set_header("Retry-After", kRetryAfterSeconds);
  routes_.refuse(request, response, detail);
  answer(c, response, true);
}

// Sends at once instead of waiting for epoll to report room; most of the state for writing must
// therefore be set before writeTo, which may close the connection.
void HttpServer::answer(Connection& c, const Response& response, bool close) {
  if (c.counted) logLine(c.logHead + " " + std::to_string(response.status));
  c.logHead.clear();
  c.out = serialise(response, close);
  c.outAt = 0;
  c.closeAfter = close;
  c.state = Connection::State::Writing;
  c.deadline = Clock::now() + seconds(limits_.writeSeconds);
  writeTo(c);
}

void HttpServer::writeTo(Connection& c) {
  if (c.state != Connection::State::Writing) return;
  while (c.outAt < c.out.size()) {
    const ssize_t sent = ::send(c.fd, c.out.data() + c.outAt, c.out.size() - c.outAt, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    // The socket is full; epoll calls back here when there is room, and `outAt` remembers the
    // place.
    if (sent < 0 && errno == EAGAIN) return watch(c, EPOLLOUT);
    if (sent < 0) return close(c);
    c.outAt += static_cast<std::size_t>(sent);
  }
  c.out.clear();
  // Gives the memory back, so a large answer does not weigh on a connection that then sits idle.
  c.out.shrink_to_fit();
  if (c.closeAfter) {
    if (stopping_) return close(c);
    ::shutdown(c.fd, SHUT_WR);
    c.state = Connection::State::Lingering;
    c.deadline = Clock::now() + seconds(std::min(kLingerSeconds, limits_.writeSeconds));
    return watch(c, EPOLLIN);
  }
  ++c.served;
  c.reader.reset();
  c.requestBegun = false;
  c.state = Connection::State::Reading;
  c.deadline = Clock::now() + seconds(limits_.idleSeconds);
  watch(c, EPOLLIN);
  // These bytes have already left the socket, so epoll would not report them; without this call
  // the request would wait for further input.
  if (!c.in.empty()) advance(c);  // a request that came in behind the last one
}

void HttpServer::watch(Connection& c, std::uint32_t events) {
  if (c.events == events) return;
  c.events = events;
  epoll_event event{events, {.u64 = c.id}};
  ::epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &event);
}

// Undoes all the counts the connection holds and destroys it, so callers must not use `c`
// afterwards. The `::` calls reach the system's close rather than this method.
void HttpServer::close(Connection& c) {
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
  ::close(c.fd);
  bodyBytesHeld_ -= c.bodyHeld;
  if (c.counted) {
    --counted_;
    // Erased at zero, so the table holds only addresses that are connected now.
    if (--perAddress_[c.address] == 0) perAddress_.erase(c.address);
  } else {
    --refusing_;
  }
  connections_.erase(c.id);  // `c` ends here
}

void HttpServer::beginStop() {
  stopping_ = true;
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, listener_, nullptr);
  ::close(listener_);
  listener_ = -1;
  // Gathered first because close() and refuse() can erase from connections_ while it would be
  // walked. Connections in Handling are left alone: their answers come through takeAnswers, which
  // closes them since stopping_ is set.
  std::vector<Connection*> all;
  for (auto& [id, c] : connections_) all.push_back(c.get());
  for (Connection* c : all) {
    if (c->state == Connection::State::Lingering || (c->state == Connection::State::Reading && !c->requestBegun))
      close(*c);
    else if (c->state == Connection::State::Reading)
      refuse(*c, 503, "the server is stopping; try again soon");
    else if (c->state == Connection::State::Writing)
      c->closeAfter = true;
  }
}

void HttpServer::sweep(Clock::time_point now) {
  std::vector<Connection*> late;
  // A request being handled has no deadline here; its time is the handler's. The late ones are
  // gathered first, since dealing with them can erase from the table.
  for (auto& [id, c] : connections_)
    if (c->state != Connection::State::Handling && now >= c->deadline) late.push_back(c.get());
  for (Connection* c : late) {
    if (c->state == Connection::State::Reading && c->requestBegun)
      refuse(*c, 408, "the request did not arrive in time");
    else
      close(*c);  // idle, or a client that does not take its answer
  }
  // Tries again on each sweep without knowing whether files were freed; if none were, acceptAll
  // pauses the listener once more.
  if (!accepting_ && listener_ >= 0) {
    epoll_event listening{EPOLLIN, {.u64 = kListenerId}};
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, listener_, &listening);
    accepting_ = true;
  }
  // At most one line a second, so a flood of refused connections does not flood the log.
  if (refusedSinceLog_ > 0 && now - lastRefusalLog_ >= std::chrono::seconds(1)) {
    logLine("refused " + std::to_string(refusedSinceLog_) + " connections over the caps");
    refusedSinceLog_ = 0;
    lastRefusalLog_ = now;
  }
}

}  // namespace server
