// The scoreboard's HTTP front on 127.0.0.1, spoken to byte by byte as attackers would:
// framing a proxy could read another way, bodies over the limit, slow and idle clients,
// more connections than the caps, and values that would break the log. Every bound is a
// flag, set small here, and every test asserts what the server answers, not how fast.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "server_process.h"
#include "support/game_harness.h"

using server_testing::RawClient;
using server_testing::ServerProcess;
using testing_support::scratchDir;

namespace {

// Without close the connection stays open for further requests, as HTTP/1.1 does by default; with
// it the server is asked to close after the answer.
std::string healthRequest(bool close = false) {
  return std::string("GET /v1/health HTTP/1.1\r\nHost: a\r\n") + (close ? "Connection: close\r\n" : "") + "\r\n";
}

// GoogleTest builds a new fixture object for each test, so each server gets its own scratch
// directory and database.
class ScoreboardFront : public testing::Test {
 protected:
  std::unique_ptr<ServerProcess> start(const std::vector<std::string>& flags = {}) {
    auto server = std::make_unique<ServerProcess>(dir_ + "/scores.sqlite3", dir_, flags);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_GT(server->port(), 0) << server->log();
    return server;
  }
  std::string dir_ = scratchDir();
};

struct FramingCase {
  const char* name;
  std::string bytes;
};

TEST_F(ScoreboardFront, FramingAProxyCouldReadAnotherWayIsRefusedAndTheConnectionClosed) {
  const auto server = start();
  const std::string post = "POST /v1/scores HTTP/1.1\r\nHost: a\r\n";
  // Each carries a second request where a reader that frames it otherwise would see one.
  const std::string smuggled = "GET /v1/health HTTP/1.1\r\nHost: a\r\n\r\n";
  // In the first case a reader that believes the length 2 takes "{}" as the body and finds a GET
  // after it, while one that believes the larger length sees a single request. In the second, the
  // 5 counts "0\r\n\r\n", an empty chunked body, so the two headers disagree in the same way.
  const FramingCase cases[] = {
      {"two_content_lengths",
       post + "Content-Length: 2\r\nContent-Length: " + std::to_string(2 + smuggled.size()) + "\r\n\r\n{}" + smuggled},
      {"chunked_and_content_length", post + "Transfer-Encoding: chunked\r\nContent-Length: " +
                                         std::to_string(5 + smuggled.size()) + "\r\n\r\n0\r\n\r\n" + smuggled},
      {"bare_line_feeds",
       "POST /v1/scores HTTP/1.1\nHost: a\nContent-Length: " + std::to_string(smuggled.size()) + "\n\n" + smuggled},
      {"folded_transfer_encoding", post + "Transfer-Encoding:\r\n chunked\r\nContent-Length: 0\r\n\r\n" + smuggled},
  };
  for (const FramingCase& c : cases) {
    // A new connection for each case, since the server is expected to close the one before.
    RawClient client(server->port());
    ASSERT_TRUE(client.send(c.bytes)) << c.name;
    const std::string answer = client.readAnswer();
    EXPECT_EQ(RawClient::status(answer), 400) << c.name << ": " << answer;
    EXPECT_EQ(RawClient::header(answer, "Connection"), "close") << c.name;
    EXPECT_TRUE(client.closedByServer()) << c.name;
    // An empty remainder shows that the bytes after the refused request were dropped and not taken
    // as a request of their own.
    EXPECT_EQ(client.unread(), "") << c.name << ": the smuggled request was answered";
  }

  // Coding names are case-insensitive: upper-case CHUNKED is chunked, read as such, and
  // the connection goes on.
  RawClient client(server->port());
  // The chunks decode to "{}", so this 400 comes from the missing player field and not from the
  // framing. The health request behind it is answered only if the server found the exact end of
  // the chunked body.
  ASSERT_TRUE(client.send(post + "Transfer-Encoding: CHUNKED\r\n\r\n2\r\n{}\r\n0\r\n\r\n" + healthRequest(true)));
  const std::string refused = client.readAnswer();
  EXPECT_EQ(RawClient::status(refused), 400) << refused;
  EXPECT_NE(refused.find("field 'player' must be a string"), std::string::npos) << "the body was read: " << refused;
  EXPECT_EQ(RawClient::status(client.readAnswer()), 200);
}

TEST_F(ScoreboardFront, ABodyOverTheLimitIsRefusedWithoutBeingReadWhole) {
  const auto server = start({"--max-replay-kib", "1"});  // bodies up to 65 KiB
  {
    RawClient client(server->port());
    // Only the headers are sent; a server that waited for the announced body would not answer
    // here.
    ASSERT_TRUE(client.send("POST /v1/scores HTTP/1.1\r\nHost: a\r\nContent-Length: 400000000\r\n\r\n"));
    const std::string answer = client.readAnswer();
    EXPECT_EQ(RawClient::status(answer), 413) << answer << "\n(no body sent: refused from its length)";
  }
  // A chunked body of 64 MiB: the answer comes while it is still being sent.
  RawClient client(server->port());
  ASSERT_TRUE(client.send("POST /v1/scores HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n"));
  // Chunk sizes are hexadecimal: 10000 is 65536 bytes, or 64 KiB. One chunk still fits the 65 KiB
  // limit and the second goes over it, while the whole body would take about 1024 of them.
  const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
  constexpr std::size_t kWholeBody = 64u << 20;
  std::size_t sent = 0;
  ::fcntl(client.fd(), F_SETFL, O_NONBLOCK);
  // The socket is non-blocking here, so a server that stops reading cannot hang the test inside
  // send. The loop ends early once an answer or a hang-up arrives, and the poll gives up after 30
  // seconds without either.
  while (sent < kWholeBody) {
    pollfd p{client.fd(), POLLIN | POLLOUT, 0};
    if (::poll(&p, 1, 30000) <= 0 || (p.revents & (POLLIN | POLLERR | POLLHUP))) break;
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test program.
    const ssize_t n = ::send(client.fd(), chunk.data(), chunk.size(), MSG_NOSIGNAL);
    // EAGAIN only means the send buffer is full, so the loop goes back to poll.
    if (n < 0 && errno != EAGAIN) break;
    sent += n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  ::fcntl(client.fd(), F_SETFL, 0);
  const std::string answer = client.readAnswer();
  EXPECT_EQ(RawClient::status(answer), 413) << answer;
  EXPECT_LT(sent, kWholeBody) << "the server read the whole body before it answered";
  EXPECT_TRUE(client.closedByServer());
  // A new connection checks that the refusal cost only the one client and the server still
  // answers.
  RawClient after(server->port());
  ASSERT_TRUE(after.send(healthRequest()));
  EXPECT_EQ(RawClient::status(after.readAnswer()), 200);
}

TEST_F(ScoreboardFront, SlowAndIdleClientsAreClosedOnTheirDeadlinesWhileOthersAreServed) {
  const auto server = start({"--read-timeout", "1", "--idle-timeout", "1", "--http-threads", "2"});
  // Requests that trickle in a byte at a time, more than the threads, and connections
  // that never say anything.
  std::vector<std::unique_ptr<RawClient>> slow, idle;
  // Eight unfinished requests against two threads: if each held a thread while it waited, the
  // prompt clients below would get no answer.
  for (int i = 0; i < 8; ++i) {
    slow.push_back(std::make_unique<RawClient>(server->port(), "127.0.0.2"));
    idle.push_back(std::make_unique<RawClient>(server->port(), "127.0.0.2"));
    ASSERT_TRUE(slow.back()->send("POST /v1/scores HTTP/1.1\r\n"));
  }
  for (int i = 0; i < 5; ++i) {
    RawClient other(server->port());
    ASSERT_TRUE(other.send(healthRequest(true)));
    EXPECT_EQ(RawClient::status(other.readAnswer()), 200) << "a client was kept waiting by the slow ones";
  }
  // Each trickling request is answered 408 once its time is up, however it trickles.
  const std::string trickle = "X-Slow: " + std::string(4000, 'a');
  // An empty string marks a client still waiting for its answer. The space added when one is read
  // makes even an empty answer count as finished, so it is not read twice.
  std::vector<std::string> answers(slow.size());
  // One byte every 20 ms would take about 80 seconds for the 4008 bytes, far longer than the
  // one-second limit, and the header line never ends. The loop is therefore expected to stop
  // because every client has been answered.
  for (std::size_t byte = 0; byte < trickle.size(); ++byte) {
    bool anyOpen = false;
    for (std::size_t i = 0; i < slow.size(); ++i) {
      if (!answers[i].empty()) continue;
      pollfd p{slow[i]->fd(), POLLIN, 0};
      // A zero timeout only looks whether an answer is there, so one client does not hold up the
      // bytes of the others.
      if (::poll(&p, 1, 0) > 0)
        answers[i] = slow[i]->readAnswer() + " ";
      else
        anyOpen = slow[i]->send(trickle.substr(byte, 1)) || anyOpen;
    }
    if (!anyOpen) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (std::size_t i = 0; i < slow.size(); ++i) {
    EXPECT_EQ(RawClient::status(answers[i]), 408) << answers[i];
    EXPECT_TRUE(slow[i]->closedByServer());
  }
  for (auto& c : idle) {
    EXPECT_TRUE(c->closedByServer()) << "an idle connection stays";
    EXPECT_EQ(c->unread(), "") << "an idle connection is closed without an answer";
  }
  // A kept-alive connection that idles after its answer is closed too.
  RawClient kept(server->port());
  ASSERT_TRUE(kept.send(healthRequest()));
  EXPECT_EQ(RawClient::status(kept.readAnswer()), 200);
  EXPECT_TRUE(kept.closedByServer());
}

TEST_F(ScoreboardFront, ConnectionsPastTheCapsAreToldToComeBackLater) {
  // The long idle timeout keeps the held connections from being closed for idleness, which would
  // make room under the caps in the middle of the test.
  const auto server = start({"--max-connections", "5", "--max-connections-per-address", "3", "--idle-timeout", "600"});
  std::vector<std::unique_ptr<RawClient>> held;
  // The first answer on each shows the server has taken the connection.
  const auto hold = [&](const char* from) {
    held.push_back(std::make_unique<RawClient>(server->port(), from));
    EXPECT_TRUE(held.back()->send(healthRequest()));
    return RawClient::status(held.back()->readAnswer());
  };
  const auto refusedFrom = [&](const char* from, const char* why) {
    // Nothing is sent on this connection: the refusal has to come on connecting, before any
    // request.
    RawClient extra(server->port(), from);
    const std::string answer = extra.readAnswer();
    EXPECT_EQ(RawClient::status(answer), 503) << why << ": " << answer;
    EXPECT_EQ(RawClient::header(answer, "Retry-After"), "5") << why;
    EXPECT_TRUE(extra.closedByServer()) << why;
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(hold("127.0.0.2"), 200);
  refusedFrom("127.0.0.2", "a fourth from one address");
  // These two bring the total to five. The next client comes from an address that holds no
  // connection yet, so only the overall cap can refuse it.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(hold("127.0.0.3"), 200);
  refusedFrom("127.0.0.4", "a sixth in all");
  // Once one closes, there is room again.
  held.erase(held.begin());
  int status = 0;
  // The server notices the closed connection in its own time, so the test retries for up to 300
  // pauses of 100 ms, about 30 seconds. The result of send is ignored because a refused connection
  // may already be closing.
  for (int attempt = 0; attempt < 300 && status != 200; ++attempt) {
    RawClient again(server->port(), "127.0.0.4");
    again.send(healthRequest());
    status = RawClient::status(again.readAnswer());
    if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(status, 200);
}

TEST_F(ScoreboardFront, AConnectionServesABoundedNumberOfRequests) {
  const auto server = start({"--max-requests-per-connection", "3"});
  RawClient client(server->port());
  // All four requests go out at once, so the fourth is already waiting when the third answer
  // announces the close, and it must be dropped.
  ASSERT_TRUE(client.send(healthRequest() + healthRequest() + healthRequest() + healthRequest()));
  for (int i = 0; i < 3; ++i) {
    const std::string answer = client.readAnswer();
    EXPECT_EQ(RawClient::status(answer), 200);
    EXPECT_EQ(RawClient::header(answer, "Connection"), i == 2 ? "close" : "") << i;
  }
  EXPECT_TRUE(client.closedByServer());
  EXPECT_EQ(client.unread(), "") << "a fourth request was answered";
}

TEST_F(ScoreboardFront, PathsAreSplitBeforeDecodingAndTheLogKeepsEveryValueOnOneLine) {
  auto server = start();
  // The targets fall into three groups: encoded slashes, which must stay inside their segment and
  // not create a new one; names and escapes that are not acceptable; and control characters meant
  // to end up in the log. "%0a" is a line feed, so writing it out decoded would start a second log
  // line that looks like the server's own.
  struct {
    std::string target;
    int status;
  } cases[] = {
      {"/v1/leaderboards/abc%2Fplayers%2Fann", 400},  // never the player route
      {"/v1/leaderboards/abc/players/ann%2Fbob", 400},
      {"/v1/leaderboards/abc/players/%E2%80%AEnimda", 400},
      {"/v1/leaderboards/abc/players/%C2%A0", 400},
      {"/v1/leaderboards/abc%ZZ", 400},
      {"/v1/%0abrickfall-server:%20GET%20/forged%20200", 404},
      {"/v1/%1b%5b2J%1b]0;owned%07", 404},
      {"/v1/\x1b[2J", 400},
      {"/v1/leaderboards/abc/players/%C2%A0ann", 404},  // the name "ann", who has no score
  };
  for (const auto& c : cases) {
    RawClient client(server->port());
    ASSERT_TRUE(client.send("GET " + c.target + " HTTP/1.1\r\nHost: a\r\n\r\n"));
    const std::string answer = client.readAnswer();
    EXPECT_EQ(RawClient::status(answer), c.status) << c.target << ": " << answer;
  }
  // The server is stopped before its log is read, so the lines for all requests are in it.
  server->stop(SIGTERM);
  const std::string log = server->log();
  std::istringstream lines(log);
  int requestLines = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line.starts_with("brickfall-server: ")) << line;
    EXPECT_FALSE(line.starts_with("brickfall-server: GET /forged")) << "a forged line: " << line;
    EXPECT_EQ(line.find('\x1b'), std::string::npos) << "a raw terminal escape: " << line;
    // Counted against the number of cases below: a lost line makes the total too small, and a
    // value that breaks its line already fails the prefix checks above.
    requestLines += line.find(" GET /v1/") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(requestLines, static_cast<int>(std::size(cases))) << log;
  // The raw escape byte must appear as the four visible characters \x1b, so the log still shows
  // what was asked for.
  EXPECT_NE(log.find("GET /v1/\\x1b[2J 400"), std::string::npos) << log;
}

}  // namespace
