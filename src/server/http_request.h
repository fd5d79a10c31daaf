// One HTTP/1.1 request as the scoreboard's routes see it, its answer, and the strict
// reader that takes a request off a connection's bytes. The reader holds to RFC 9112
// where a lenient reading would let a proxy in front and this server see different
// requests in the same bytes: CRLF line ends only, one Content-Length of digits, never
// with Transfer-Encoding, "chunked" (in any case) as the only transfer coding, no
// folded or spaced header names, exactly one Host. Whatever it refuses ends the
// connection. A body over the limit is refused from its length, or, chunked, as soon as
// its chunks pass the limit, never read whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace server {

using HeaderList = std::vector<std::pair<std::string, std::string>>;  // names in lower case

// The member names are the ones the route handlers were written against.
struct Request {
  std::string method;
  std::string target;  // as sent, still percent-encoded
  std::string path;    // the target up to '?', still percent-encoded
  std::string query;   // after '?'
  HeaderList headers;
  std::string body;
  std::vector<std::string> matches;  // the route's captures, decoded; [0] is the path

  std::string get_header_value(std::string_view name) const;
  bool has_param(std::string_view name) const;
  std::string get_param_value(std::string_view name) const;
};

struct Response {
  int status = 200;
  HeaderList headers;
  std::string body;

  void set_header(std::string_view name, std::string value);
  bool has_header(std::string_view name) const;
  void set_content(std::string content, std::string_view type);
};

// The text of `text` with every %XX replaced by its byte; false when an escape is broken.
bool percentDecode(std::string_view text, std::string& out);

// The answer's bytes; `close` adds "Connection: close".
std::string serialise(const Response& response, bool close);

struct ReaderLimits {
  std::size_t headBytes = 16 * 1024;  // the request line and the headers
  std::size_t headerCount = 100;
  std::size_t bodyBytes = 8u << 20;
};

// Reads one request at a time from the bytes a connection delivers.
class RequestReader {
 public:
  enum class Step {
    NeedMore,   // all given bytes taken; more must come
    HeadReady,  // the head is read (once per request): time to answer "100 Continue"
    Complete,   // request() is whole
    Fault,      // faultStatus(): the request cannot be read; the connection must close
  };

  explicit RequestReader(ReaderLimits limits) : limits_(limits) {}

  // Takes what it can from the front of `input`.
  Step read(std::string& input);
  // Whether any byte of the current request has come.
  bool started() const { return phase_ != Phase::Idle; }
  bool bodyStarted() const { return phase_ == Phase::Body || phase_ == Phase::ChunkSize || phase_ == Phase::ChunkData; }
  // The body's length when known from the head (Content-Length), else 0.
  std::uint64_t declaredBodyBytes() const { return contentLength_; }
  bool wantsContinue() const { return wantsContinue_; }
  // Whether the client asked the connection to close after this request (or spoke 1.0).
  bool wantsClose() const { return wantsClose_; }
  int faultStatus() const { return faultStatus_; }
  const std::string& faultDetail() const { return faultDetail_; }
  Request& request() { return request_; }
  // Makes ready for the connection's next request.
  void reset();

 private:
  enum class Phase { Idle, Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, Done, Failed };
  Step fail(int status, std::string detail);
  Step readHead(std::string& input);
  Step headerFault(const HeaderList& headers);
  Step readChunked(std::string& input);

  ReaderLimits limits_;
  Phase phase_ = Phase::Idle;
  Request request_;
  std::uint64_t contentLength_ = 0;
  std::uint64_t chunkLeft_ = 0;
  std::size_t trailerBytes_ = 0;
  bool wantsContinue_ = false;
  bool wantsClose_ = false;
  bool http10_ = false;
  int faultStatus_ = 0;
  std::string faultDetail_;
};

}  // namespace server
