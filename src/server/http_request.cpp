/*
 * Reads HTTP/1.x requests out of a growing byte buffer and writes answers as bytes. RequestReader
 * is a state machine over `phase_`: read() goes from the head to a counted or a chunked body,
 * erases from `input` what it has used and returns NeedMore when bytes are wanting, so the caller
 * appends and calls again. HeadReady comes before Complete even for a request without a body. A
 * fault is kept until reset(), which must also run before the next request is read. Path and query
 * stay encoded in Request and are decoded on demand with percentDecode.
 */
#include "server/http_request.h"

#include <algorithm>
#include <charconv>

namespace server {

namespace {

constexpr std::size_t kLongestChunkLine = 1024;  // a size and its extensions

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// RFC 9110's tchar: what a method, a header name or a coding is made of.
bool isTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}
bool isToken(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar); }

// A field value's bytes: visible, space, tab or beyond ASCII; never another control.
bool isFieldValue(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b != 0x7F);
  });
}

std::string_view trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Calls `each` with every item of a comma-separated list, trimmed; empty items too.
template <typename Each>
void forEachItem(std::string_view list, Each each) {
  for (;;) {
    const std::size_t comma = list.find(',');
    each(trimmed(list.substr(0, comma)));
    if (comma == std::string_view::npos) return;
    list.remove_prefix(comma + 1);
  }
}

// Where the first line end of `text` is, from `from`: the CR of its CRLF, or npos when
// none has come yet. `bare` is set when a LF comes without its CR or a CR without its LF.
std::size_t lineEnd(std::string_view text, std::size_t from, bool& bare) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] == '\n') {
      bare = true;
      return i;
    }
    if (text[i] == '\r') {
      // A CR as the last byte so far cannot be judged until the next byte comes, so the line
      // counts as unfinished.
      if (i + 1 == text.size()) return std::string_view::npos;
      bare = text[i + 1] != '\n';
      return i;
    }
  }
  return std::string_view::npos;
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 417: return "Expectation Failed";
    case 422: return "Unprocessable Content";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
  }
}

}  // namespace

std::string Request::get_header_value(std::string_view name) const {
  // The first field of that name counts. A missing field and an empty value both give an empty
  // string.
  for (const auto& [key, value] : headers)
    if (sameWord(key, name)) return value;
  return {};
}

bool Request::has_param(std::string_view name) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    const std::string_view pair = rest.substr(0, rest.find('&'));
    // The step takes the '&' too, and the min stops it at the end for the last pair: "a=1&limit=5"
    // drops 4 characters, then the 7 left rather than 8.
    rest.remove_prefix(std::min(rest.size(), pair.size() + 1));
    std::string key;
    if (percentDecode(pair.substr(0, pair.find('=')), key) && key == name) return true;
  }
  return false;
}

std::string Request::get_param_value(std::string_view name) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    const std::string_view pair = rest.substr(0, rest.find('&'));
    rest.remove_prefix(std::min(rest.size(), pair.size() + 1));
    const std::size_t equals = pair.find('=');
    std::string key, value;
    // A pair whose value has a broken escape is passed over, so has_param may be true while this
    // gives an empty string; sendTop then refuses it as no number.
    if (percentDecode(pair.substr(0, equals), key) && key == name &&
        percentDecode(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1), value))
      return value;
  }
  return {};
}

void Response::set_header(std::string_view name, std::string value) {
  // An old value is replaced, whatever the case of its name, so a header set through here is sent
  // once.
  for (auto& [key, old] : headers)
    if (sameWord(key, name)) {
      old = std::move(value);
      return;
    }
  headers.emplace_back(name, std::move(value));
}

bool Response::has_header(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return sameWord(h.first, name); });
}

void Response::set_content(std::string content, std::string_view type) {
  body = std::move(content);
  set_header("Content-Type", std::string(type));
}

bool percentDecode(std::string_view text, std::string& out) {
  out.clear();
  // What an escape gives is not read again: "%252F" becomes "%2F". A '+' stays a '+'. When the
  // result is false, `out` holds the part decoded so far.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    unsigned byte = 0;
    // Both digits must be there: "%4" is too short, and "%4G" passes this test but stops the
    // conversion one digit early.
    if (i + 2 >= text.size()) return false;
    const auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, byte, 16);
    if (ec != std::errc() || end != text.data() + i + 3) return false;
    out += static_cast<char>(byte);
    i += 2;
  }
  return true;
}

std::string serialise(const Response& response, bool close) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  // HTTP forbids a Content-Length on a 1xx or a 204. Other answers carry it even when the body is
  // empty, or the client could not tell where they end on an open connection.
  if (response.status >= 200 && response.status != 204)
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  if (close) out += "Connection: close\r\n";
  out += "\r\n";
  out += response.body;
  return out;
}

void RequestReader::reset() {
  phase_ = Phase::Idle;
  request_ = Request();
  // The length must be cleared, as headerFault writes it only when the field is there; an old
  // value would make the next request wait for a body. `input` is the caller's, so bytes of a
  // following request already in it are kept.
  contentLength_ = chunkLeft_ = 0;
  trailerBytes_ = 0;
  wantsContinue_ = wantsClose_ = http10_ = false;
  faultStatus_ = 0;
  faultDetail_.clear();
}

RequestReader::Step RequestReader::fail(int status, std::string detail) {
  phase_ = Phase::Failed;
  faultStatus_ = status;
  faultDetail_ = std::move(detail);
  return Step::Fault;
}

RequestReader::Step RequestReader::read(std::string& input) {
  // A fault is final: where the next request would start is no longer known, so nothing more is
  // read until reset().
  if (phase_ == Phase::Failed) return Step::Fault;
  if (phase_ == Phase::Idle || phase_ == Phase::Head) return readHead(input);
  if (phase_ == Phase::Body) {
    // Takes no more than the body still lacks: with a length of 10, 6 bytes stored and 7 waiting,
    // 4 are taken and 3 stay for the next request.
    const std::size_t take = std::min<std::uint64_t>(input.size(), contentLength_ - request_.body.size());
    request_.body.append(input, 0, take);
    input.erase(0, take);
    if (request_.body.size() < contentLength_) return Step::NeedMore;
    phase_ = Phase::Done;
  }
  if (phase_ == Phase::Done) return Step::Complete;
  return readChunked(input);
}

RequestReader::Step RequestReader::readHead(std::string& input) {
  // Empty lines before a request are skipped (RFC 9112 section 2.2).
  std::size_t start = 0;
  if (phase_ == Phase::Idle) {
    while (start < input.size() && (input[start] == '\r' || input[start] == '\n')) {
      if (input[start] == '\n' || (start + 1 < input.size() && input[start + 1] != '\n'))
        return fail(400, "a line ends without CRLF");
      // A CR at the very end may be half of a CRLF; it is left in `input`, and the call returns
      // NeedMore.
      if (start + 1 == input.size()) break;
      start += 2;
    }
    input.erase(0, start);
    if (input.empty() || input[0] == '\r') return Step::NeedMore;
    phase_ = Phase::Head;
  }

  // These views point into `input`, so it must not change until the fields are copied. The scan
  // starts at the first byte on each call, because nothing of the head is erased before it is
  // whole.
  std::vector<std::string_view> lines;
  bool bare = false;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = lineEnd(input, at, bare);
    if (bare) return fail(400, "a line ends without CRLF");
    if (end == std::string_view::npos) {
      if (input.size() > limits_.headBytes)
        return fail(lines.empty() ? 414 : 431, "the request's head is larger than the server takes");
      return Step::NeedMore;
    }
    // Tested for a finished line too, so the limit holds when the whole head comes in one read.
    // Too long a first line is a 414, and passing the limit in a later one a 431.
    if (end + 2 > limits_.headBytes)
      return fail(lines.empty() ? 414 : 431, "the request's head is larger than the server takes");
    if (end == at) break;  // the empty line that ends the head
    lines.emplace_back(std::string_view(input).substr(at, end - at));
    at = end + 2;
    if (lines.size() > limits_.headerCount + 1) return fail(431, "the request has too many header fields");
  }
  const std::size_t headLength = at + 2;

  // request-line = method SP request-target SP HTTP-version
  const std::string_view line = lines.front();
  const std::size_t space1 = line.find(' ');
  const std::size_t space2 = space1 == std::string_view::npos ? space1 : line.find(' ', space1 + 1);
  if (space2 == std::string_view::npos || line.find(' ', space2 + 1) != std::string_view::npos)
    return fail(400, "the request line is not METHOD TARGET VERSION");
  const std::string_view method = line.substr(0, space1);
  const std::string_view target = line.substr(space1 + 1, space2 - space1 - 1);
  const std::string_view version = line.substr(space2 + 1);
  if (!isToken(method)) return fail(400, "the request's method is not a token");
  request_.method = method;
  request_.target = target;  // kept for the log before the target is checked
  if (target.empty() || target.front() != '/' || !std::all_of(target.begin(), target.end(), [](char c) {
        return static_cast<unsigned char>(c) > 0x20 && c != 0x7F && c != '#';
      }))
    return fail(400, "the request's target is not a path");
  // A version of the right shape but another number, such as HTTP/2.0, goes on to the 505 below;
  // one such as HTTP/11 is a 400.
  if (version.size() != 8 || !version.starts_with("HTTP/") || version[6] != '.' || version[5] < '0' ||
      version[5] > '9' || version[7] < '0' || version[7] > '9')
    return fail(400, "the request's HTTP version is not HTTP/1.1");
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return fail(505, "the server speaks HTTP/1.1");
  http10_ = version == "HTTP/1.0";
  const std::size_t question = target.find('?');
  request_.path = target.substr(0, question);
  request_.query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);

  HeaderList& headers = request_.headers;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t colon = lines[i].find(':');
    // No space before the colon and no folded lines (RFC 9112 section 5).
    if (colon == std::string_view::npos || !isToken(lines[i].substr(0, colon)))
      return fail(400, "a header field is not NAME: VALUE");
    const std::string_view value = trimmed(lines[i].substr(colon + 1));
    if (!isFieldValue(value)) return fail(400, "a header field's value holds a control character");
    std::string name(lines[i].substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(), lower);
    headers.emplace_back(std::move(name), value);
  }
  // From here on the views into `input` are dead; what is used below was copied into `request_`.
  input.erase(0, headLength);
  // An HTTP/1.0 connection closes after its answer. headerFault can only turn this on, so a
  // keep-alive option does not change it.
  wantsClose_ = http10_;
  if (const Step fault = headerFault(headers); fault == Step::Fault) return fault;
  if (http10_ && phase_ == Phase::ChunkSize)
    return fail(400, "an HTTP/1.0 request has no transfer coding");  // RFC 9112 section 6.1
  return Step::HeadReady;
}

// Reads the framing and the connection's fields; the fault of the first that is wrong.
RequestReader::Step RequestReader::headerFault(const HeaderList& headers) {
  std::size_t hosts = 0, lengths = 0;
  std::string codings;
  for (const auto& [name, value] : headers) {
    if (name == "host") ++hosts;
    if (name == "content-length") {
      ++lengths;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), contentLength_);
      // At most 19 digits are taken, which fit in an unsigned 64-bit number. A list such as "5, 5"
      // stops the conversion at the comma and is refused.
      if (value.empty() || value.size() > 19 || ec != std::errc() || end != value.data() + value.size())
        return fail(400, "Content-Length is not one number");
    }
    // Several fields of this name are joined into one list, so the rules below see the codings in
    // the order they were sent.
    if (name == "transfer-encoding") codings += (codings.empty() ? "" : ",") + value;
    if (name == "connection")
      forEachItem(value, [this](std::string_view option) { wantsClose_ = wantsClose_ || sameWord(option, "close"); });
    if (name == "expect") {
      if (!sameWord(value, "100-continue")) return fail(417, "the server meets no expectation but 100-continue");
      wantsContinue_ = true;
    }
  }
  // HTTP/1.0 may leave Host out (as some health checks do); 1.1 names it once.
  if (hosts > 1 || (hosts == 0 && !http10_)) return fail(400, "a request names its Host once");
  if (lengths > 1) return fail(400, "a request gives its Content-Length once");
  if (!codings.empty()) {
    if (lengths > 0) return fail(400, "a request has a Content-Length or a Transfer-Encoding, not both");
    // Coding names are case-insensitive (RFC 9112 section 7); chunked must come last,
    // and the server decodes no other.
    std::size_t count = 0;
    bool wellFormed = true, chunkedLast = false;
    // "gzip, chunked" is well formed and gets a 501; in "chunked, gzip" the second item finds
    // `chunkedLast` already true, which makes it a 400, as does "chunked, chunked".
    forEachItem(codings, [&](std::string_view coding) {
      wellFormed = wellFormed && isToken(coding) && !chunkedLast;
      chunkedLast = sameWord(coding, "chunked");
      ++count;
    });
    if (!wellFormed || !chunkedLast) return fail(400, "Transfer-Encoding is a list of codings ending in chunked");
    if (count > 1) return fail(501, "the server takes no transfer coding but chunked");
    phase_ = Phase::ChunkSize;
    return Step::HeadReady;
  }
  // Refused on the announced length, before any of the body is stored. Without a Content-Length it
  // is 0 and the request is done.
  if (contentLength_ > limits_.bodyBytes) return fail(413, "the request body is larger than the server takes");
  phase_ = contentLength_ > 0 ? Phase::Body : Phase::Done;
  return Step::HeadReady;
}

RequestReader::Step RequestReader::readChunked(std::string& input) {
  std::size_t at = 0;
  // `at` marks what is used up, and `input` is erased once on leaving, not per chunk. Faults leave
  // it as it is, since nothing is read after them.
  const auto done = [&](Step step) {
    input.erase(0, at);
    return step;
  };
  while (at < input.size()) {
    if (phase_ == Phase::ChunkData) {
      const std::size_t take = std::min<std::uint64_t>(chunkLeft_, input.size() - at);
      request_.body.append(input, at, take);
      at += take;
      chunkLeft_ -= take;
      if (chunkLeft_ == 0) phase_ = Phase::ChunkEnd;
      continue;
    }
    if (phase_ == Phase::ChunkEnd) {
      if (input.size() - at < 2) break;
      if (input.compare(at, 2, "\r\n") != 0) return fail(400, "a chunk does not end with CRLF");
      at += 2;
      phase_ = Phase::ChunkSize;
      continue;
    }
    bool bare = false;
    const std::size_t end = lineEnd(input, at, bare);
    if (bare) return fail(400, "a line ends without CRLF");
    const std::size_t longest = phase_ == Phase::ChunkSize ? kLongestChunkLine : limits_.headBytes - trailerBytes_;
    if (end == std::string::npos) {
      if (input.size() - at > longest) return fail(400, "a chunk's line is too long");
      break;
    }
    const std::string_view line = std::string_view(input).substr(at, end - at);
    if (line.size() > longest) return fail(400, "a chunk's line is too long");
    at = end + 2;
    if (phase_ == Phase::Trailers) {
      // Trailer fields are checked as header fields are, and then left unread.
      trailerBytes_ += line.size() + 2;
      if (line.empty()) {
        phase_ = Phase::Done;
        return done(Step::Complete);
      }
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos || !isToken(line.substr(0, colon)) || !isFieldValue(line.substr(colon + 1)))
        return fail(400, "a trailer field is not NAME: VALUE");
      continue;
    }
    // chunk-size [ chunk-ext ] CRLF
    const std::size_t digits = std::min(line.find_first_not_of("0123456789abcdefABCDEF"), line.size());
    std::uint64_t size = 0;
    // 15 hexadecimal digits are 60 bits, so the conversion cannot overflow; leading zeros count
    // towards the 15. "1a;x" gives 26 with the extension ";x", which is checked and dropped.
    if (digits == 0 || digits > 15) return fail(400, "a chunk's size is not a hexadecimal number");
    std::from_chars(line.data(), line.data() + digits, size, 16);
    const std::string_view extension = trimmed(line.substr(digits));
    if (!extension.empty() && (extension.front() != ';' || !isFieldValue(extension)))
      return fail(400, "a chunk's size is not a hexadecimal number");
    // Measured against the room left and before the chunk's data is stored: with a limit of 100
    // and 90 stored, a chunk of 10 passes and one of 11 is a 413.
    if (size > limits_.bodyBytes - request_.body.size())
      return fail(413, "the request body is larger than the server takes");
    chunkLeft_ = size;
    phase_ = size == 0 ? Phase::Trailers : Phase::ChunkData;
  }
  // Whole parts are used up, while a half-read line or CRLF stays in `input`, so the next call
  // starts at its first byte.
  return done(Step::NeedMore);
}

}  // namespace server
