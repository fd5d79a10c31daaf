// Requests as a scoreboard connection delivers them, cut into the pieces the input's
// first byte chooses: whatever the bytes, the reader never holds a body over its limit,
// and reads the same requests, and refuses at the same point, in pieces as at once.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "server/http_request.h"

namespace {

constexpr std::size_t kLargestInput = 1 << 16;

server::ReaderLimits limits() {
  server::ReaderLimits l;
  l.headBytes = 1024;
  l.headerCount = 16;
  l.bodyBytes = 4096;
  return l;
}

// What the reader makes of `bytes` given `piece` bytes at a time: each request read,
// then "refused" if it refused.
std::vector<std::string> readInPieces(const std::string& bytes, std::size_t piece) {
  server::RequestReader reader(limits());
  std::vector<std::string> read;
  std::string input;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    input += bytes.substr(at, piece);
    for (;;) {
      const auto step = reader.read(input);
      if (reader.request().body.size() > limits().bodyBytes) fuzzing::fail("a body over the limit is held");
      if (step == server::RequestReader::Step::Fault) {
        read.emplace_back("refused");
        return read;
      }
      if (step == server::RequestReader::Step::NeedMore) break;
      if (step == server::RequestReader::Step::Complete) {
        const server::Request& r = reader.request();
        read.push_back(r.method + " " + r.target + " " + std::to_string(r.headers.size()) + " " + r.body);
        reader.reset();
      }
    }
  }
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > kLargestInput) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const std::string bytes = fuzzing::bytesOf(data + 1, size - 1);
  if (readInPieces(bytes, bytes.size() + 1) != readInPieces(bytes, piece))
    fuzzing::fail("the requests read in pieces of " + std::to_string(piece) + " differ from those read at once");
  return 0;
}
