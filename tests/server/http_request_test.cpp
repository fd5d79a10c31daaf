// The scoreboard's request reader on bytes as a client (or an attacker behind a proxy)
// sends them: framing that a proxy could read another way is refused, bodies over the
// limit are refused before they are read whole, and a request read in pieces is the
// request read at once.
#include "server/http_request.h"

#include <gtest/gtest.h>

namespace {

using server::RequestReader;
using Step = RequestReader::Step;

// The largest body that is still taken: 1000 bytes pass in ReadsABodyByItsLength, while a declared
// 1001 is refused with 413 in the table of faults.
constexpr std::size_t kBodyLimit = 1000;

// Small enough for short inputs to cross each limit. A header value or target of 600 bytes passes
// the 512 of the head, and Host with eight X lines makes nine headers where eight are allowed.
server::ReaderLimits limits() {
  server::ReaderLimits l;
  l.headBytes = 512;
  l.headerCount = 8;
  l.bodyBytes = kBodyLimit;
  return l;
}

// Reads one request from `bytes` given at once; the last step.
Step readAll(RequestReader& reader, std::string bytes) {
  for (;;) {
    // read() takes what it uses off the front of `bytes`, so the next turn goes on where this one
    // stopped.
    const Step step = reader.read(bytes);
    // HeadReady is the only step to go on from. NeedMore ends the loop as well: no more bytes will
    // come, so a request cut short returns here instead of looping forever.
    if (step != Step::HeadReady) return step;
  }
}

struct FaultCase {
  const char* name;
  std::string bytes;
  int status;
};

TEST(RequestReader, RefusesFramingThatCouldBeReadTwoWays) {
  // Ends after the Host line without the blank line that closes the head, so each case can add
  // headers of its own before closing it.
  const std::string post = "POST /v1/scores HTTP/1.1\r\nHost: a\r\n";
  // The status matters as much as the refusal. The chunk size 10000000000000001 is 2^64 + 1 in hex
  // and would wrap to 1 in 64 bits; it has to end as 400, not be read as a chunk of one byte. The
  // same 600 bytes give 431 in a header but 414 in the target.
  const FaultCase cases[] = {
      {"two_different_lengths", post + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", 400},
      {"two_equal_lengths", post + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello", 400},
      {"length_list", post + "Content-Length: 5, 5\r\n\r\nhello", 400},
      {"signed_length", post + "Content-Length: +5\r\n\r\nhello", 400},
      {"chunked_and_length", post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
      {"chunked_not_last", post + "Transfer-Encoding: chunked, identity\r\n\r\n0\r\n\r\n", 400},
      {"chunked_twice", post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
      {"unknown_coding", post + "Transfer-Encoding: xchunked\r\n\r\n0\r\n\r\n", 400},
      {"other_coding_first", post + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 501},
      {"chunked_in_http10", "POST / HTTP/1.0\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
      {"bare_lf_in_request_line", "GET /v1/health HTTP/1.1\nHost: a\r\n\r\n", 400},
      {"bare_lf_in_headers", "GET /v1/health HTTP/1.1\r\nHost: a\n\n", 400},
      {"bare_cr", "GET /v1/health HTTP/1.1\r\nHost: a\rX: b\r\n\r\n", 400},
      {"bare_lf_before_request", "\nGET /v1/health HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"bare_lf_in_chunk_size", post + "Transfer-Encoding: chunked\r\n\r\n5\nhello\r\n0\r\n\r\n", 400},
      {"chunk_without_crlf", post + "Transfer-Encoding: chunked\r\n\r\n5\r\nhelloXX0\r\n\r\n", 400},
      {"chunk_size_not_hex", post + "Transfer-Encoding: chunked\r\n\r\n0x5\r\nhello\r\n0\r\n\r\n", 400},
      {"chunk_size_overflows", post + "Transfer-Encoding: chunked\r\n\r\n10000000000000001\r\n", 400},
      {"folded_header", post + "X-A: 1\r\n continued\r\n\r\n", 400},
      {"space_before_colon", post + "Content-Length : 5\r\n\r\nhello", 400},
      {"control_in_value", post + "X-A: 1\x01\r\n\r\n", 400},
      {"no_host", "GET /v1/health HTTP/1.1\r\n\r\n", 400},
      {"two_hosts_in_http10", "GET /v1/health HTTP/1.0\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"two_hosts", "GET /v1/health HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"double_space", "GET  /v1/health HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"not_a_path", "GET http://a/v1/health HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"raw_escape_in_target", "GET /v1/\x1b[2J HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"http2", "GET /v1/health HTTP/2.0\r\nHost: a\r\n\r\n", 505},
      {"not_http", "GET /v1/health HTCPCP/1.0\r\nHost: a\r\n\r\n", 400},
      {"odd_expectation", post + "Expect: 200-ok\r\nContent-Length: 1\r\n\r\nx", 417},
      {"head_too_large", post + "X-A: " + std::string(600, 'a') + "\r\n\r\n", 431},
      {"target_too_long", "GET /" + std::string(600, 'a') + " HTTP/1.1\r\nHost: a\r\n\r\n", 414},
      {"too_many_headers",
       post + std::string("X: 1\r\n") + "X: 1\r\nX: 1\r\nX: 1\r\nX: 1\r\nX: 1\r\nX: 1\r\nX: 1\r\n\r\n", 431},
      {"length_over_the_limit", post + "Content-Length: 1001\r\n\r\n", 413},
  };
  for (const FaultCase& c : cases) {
    // A new reader for each case, so that no fault or half-read head carries over into the next.
    RequestReader reader(limits());
    EXPECT_EQ(readAll(reader, c.bytes), Step::Fault) << c.name;
    EXPECT_EQ(reader.faultStatus(), c.status) << c.name << ": " << reader.faultDetail();
  }
}

TEST(RequestReader, RefusesAChunkedBodyOverTheLimitBeforeItIsRead) {
  const std::string head = "POST /v1/scores HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Neither case sends the closing chunk of size 0. A reader that waited for the whole body would
  // answer NeedMore and fail the test. The first announces 2^47 - 1 bytes and sends two, so the
  // refusal has to come from the size line alone.
  struct {
    const char* name;
    std::string chunks;  // all that is sent: the rest never comes
  } cases[] = {
      {"one_huge_chunk_announced", "7fffffffffff\r\nxx"},
      {"many_chunks_adding_up",
       [] {
         std::string many;
         // 64 is hex for 100. Ten chunks fill the limit of 1000 exactly and the eleventh crosses
         // it, so the sum has to be checked, not only each chunk.
         for (int i = 0; i < 11; ++i) many += "64\r\n" + std::string(100, 'x') + "\r\n";
         return many;
       }()},
  };
  for (const auto& c : cases) {
    RequestReader reader(limits());
    EXPECT_EQ(readAll(reader, head + c.chunks), Step::Fault) << c.name;
    EXPECT_EQ(reader.faultStatus(), 413) << c.name;
    // The status alone would not show that the excess was kept out of memory; the size of the
    // stored body does.
    EXPECT_LE(reader.request().body.size(), kBodyLimit) << c.name;
  }
}

TEST(RequestReader, ReadsChunkedInAnyCaseWithExtensionsAndTrailers) {
  // Two requests back to back, after an empty line that the reader has to skip. The chunk sizes 5
  // and A (10) give the 15 bytes of "hello, world!!!"; the extension and the trailer must not end
  // up in the body.
  const std::string bytes =
      "\r\nPOST /v1/scores?x=1 HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: CHUNKED\r\nExpect: 100-continue\r\n\r\n"
      "5;name=value\r\nhello\r\nA\r\n, world!!!\r\n0\r\nX-Trailer: t\r\n\r\n"
      "GET /v1/leaderboards/b%2Fc?limit=5 HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
  // Given at once, and a byte at a time: the same two requests.
  for (const bool byteAtATime : {false, true}) {
    SCOPED_TRACE(byteAtATime ? "a byte at a time" : "at once");
    RequestReader reader(limits());
    std::string input;
    std::vector<server::Request> requests;
    bool headReady = false;
    for (std::size_t i = 0; i < bytes.size() && requests.size() < 2;) {
      // At once, the first turn takes all the bytes and std::exchange moves i to the end, so the
      // outer loop runs once. Otherwise each turn adds one byte and moves i by one.
      if (byteAtATime || i == 0)
        input += byteAtATime ? bytes.substr(i++, 1) : bytes.substr(std::exchange(i, bytes.size()));
      // Reads until NeedMore, not just once, because one input can hold the end of a request and
      // the whole of the next.
      for (Step step = reader.read(input); step != Step::NeedMore; step = reader.read(input)) {
        ASSERT_NE(step, Step::Fault) << reader.faultDetail();
        if (step == Step::HeadReady) headReady = true;
        if (step == Step::Complete) {
          // The request is moved out, and the wants... answers are checked, before reset() readies
          // the reader for the next request on the same input.
          requests.push_back(std::move(reader.request()));
          if (requests.size() == 1) {
            EXPECT_TRUE(headReady);
            EXPECT_TRUE(reader.wantsContinue());
            EXPECT_FALSE(reader.wantsClose());
          } else {
            EXPECT_TRUE(reader.wantsClose());
          }
          reader.reset();
        }
      }
    }
    // Stops the test here if a request is missing, since the lines below index both.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/v1/scores");
    EXPECT_EQ(requests[0].body, "hello, world!!!");
    EXPECT_EQ(requests[1].path, "/v1/leaderboards/b%2Fc") << "the path stays encoded until it is split";
    EXPECT_TRUE(requests[1].has_param("limit"));
    EXPECT_EQ(requests[1].get_param_value("limit"), "5");
    EXPECT_EQ(requests[1].get_header_value("HOST"), "a");
  }
}

// The same request without Host is refused with 400 as HTTP/1.1. No Connection header is sent, so
// the wish to close comes from the version alone.
TEST(RequestReader, TakesHttp10WithoutHostAndClosesAfterIt) {
  RequestReader reader(limits());
  EXPECT_EQ(readAll(reader, "GET /v1/health HTTP/1.0\r\n\r\n"), Step::Complete) << reader.faultDetail();
  EXPECT_TRUE(reader.wantsClose());
}

TEST(RequestReader, ReadsABodyByItsLength) {
  RequestReader reader(limits());
  // One byte short of the declared length, which is itself exactly the limit.
  std::string input = "POST /v1/scores HTTP/1.1\r\nHost: a\r\nContent-Length: 1000\r\n\r\n" + std::string(999, 'x');
  EXPECT_EQ(reader.read(input), Step::HeadReady);
  EXPECT_EQ(reader.declaredBodyBytes(), 1000u);
  EXPECT_EQ(reader.read(input), Step::NeedMore);
  // Overwrites the input instead of adding to it, so the 999 bytes must already be held by the
  // reader. Only "y" is still owed to the body.
  input = "yz";
  EXPECT_EQ(reader.read(input), Step::Complete);
  EXPECT_EQ(reader.request().body, std::string(999, 'x') + "y");
  EXPECT_EQ(input, "z") << "what follows the body is the next request's";
}

}  // namespace
