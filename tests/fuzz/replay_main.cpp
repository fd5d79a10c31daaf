// The fuzz targets' own main where libFuzzer is not linked (gcc builds): runs every
// input file given (folders: every file in them, in name order), then a fixed number
// of inputs mutated from them, each seeded so a pass repeats exactly. CTest runs this
// short pass; `make fuzz` runs the targets under libFuzzer instead.
//
//   fuzz_settings [--mutations N] [--seed S] [--dict FILE] PATH...
//
// Before each mutated input runs it is written to fuzz-input.last in the working
// folder, so the input of a crash is at hand.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

Bytes readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Tokens of a libFuzzer dictionary: one "quoted" token a line, with \\, \" and \xNN.
std::vector<Bytes> readDictionary(const fs::path& path) {
  std::vector<Bytes> tokens;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const auto open = line.find('"');
    const auto close = line.rfind('"');
    if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open) continue;
    Bytes token;
    for (std::size_t i = open + 1; i < close; ++i) {
      if (line[i] == '\\' && i + 1 < close && line[i + 1] == 'x' && i + 3 < close) {
        token.push_back(static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16)));
        i += 3;
      } else if (line[i] == '\\' && i + 1 < close) {
        token.push_back(line[++i]);
      } else {
        token.push_back(line[i]);
      }
    }
    tokens.push_back(token);
  }
  return tokens;
}

// Small edits in the manner of libFuzzer's: bit flips, bytes set to edge values,
// insertions and deletions, repeated or spliced pieces, dictionary tokens.
class Mutator {
 public:
  Mutator(std::uint64_t seed, std::vector<Bytes> corpus, std::vector<Bytes> tokens)
      : rng_(seed), corpus_(std::move(corpus)), tokens_(std::move(tokens)) {}

  Bytes next() {
    Bytes b = corpus_.empty() ? Bytes() : corpus_[pick(corpus_.size())];
    for (int edits = 1 + static_cast<int>(pick(4)); edits > 0; --edits) edit(b);
    return b;
  }

 private:
  std::size_t pick(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  void edit(Bytes& b) {
    static const char kEdges[] = {0,   1,   0x7f, '\x80', '\xff', '"', '\\', '{', '}',  '[',
                                  ']', ',', ':',  '-',    '.',    'e', '9',  ' ', '\n', '#'};
    switch (pick(b.empty() ? 2 : 8)) {
      case 0:  // insert a byte
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(pick(b.size() + 1)), kEdges[pick(sizeof kEdges)]);
        break;
      case 1:  // insert a token
        if (!tokens_.empty()) b.insert(pick(b.size() + 1), tokens_[pick(tokens_.size())]);
        break;
      case 2:  // flip a bit
        b[pick(b.size())] ^= static_cast<char>(1 << pick(8));
        break;
      case 3:  // set a byte to an edge value
        b[pick(b.size())] = kEdges[pick(sizeof kEdges)];
        break;
      case 4: {  // delete a piece
        const std::size_t at = pick(b.size());
        b.erase(at, 1 + pick(std::min<std::size_t>(b.size() - at, 16)));
        break;
      }
      case 5: {  // repeat a piece
        const std::size_t at = pick(b.size());
        const Bytes piece = b.substr(at, 1 + pick(std::min<std::size_t>(b.size() - at, 32)));
        for (std::size_t n = 1 + pick(8); n > 0 && b.size() < (1u << 16); --n) b.insert(at, piece);
        break;
      }
      case 6: {  // splice in a piece of another input
        if (corpus_.empty()) break;
        const Bytes& other = corpus_[pick(corpus_.size())];
        if (other.empty()) break;
        const std::size_t from = pick(other.size());
        b.insert(pick(b.size() + 1), other.substr(from, 1 + pick(std::min<std::size_t>(other.size() - from, 64))));
        break;
      }
      default: {  // overwrite a few bytes with a token
        const std::size_t at = pick(b.size());
        if (!tokens_.empty())
          b.replace(at, std::min<std::size_t>(b.size() - at, 1 + pick(4)), tokens_[pick(tokens_.size())]);
        break;
      }
    }
  }

  std::mt19937_64 rng_;
  std::vector<Bytes> corpus_;
  std::vector<Bytes> tokens_;
};

void run(const Bytes& input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

[[noreturn]] void usage(const char* program) {
  std::fprintf(stderr, "usage: %s [--mutations N] [--seed S] [--dict FILE] PATH...\n", program);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  long mutations = 0;
  std::uint64_t seed = 1;
  std::vector<Bytes> tokens;
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--mutations" || arg == "--seed" || arg == "--dict") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--mutations")
        mutations = std::stol(value);
      else if (arg == "--seed")
        seed = std::stoull(value);
      else
        tokens = readDictionary(value);
    } else if (arg.rfind("--", 0) == 0) {
      usage(argv[0]);
    } else if (fs::is_directory(arg)) {
      std::vector<fs::path> inside;
      for (const auto& entry : fs::recursive_directory_iterator(arg))
        if (entry.is_regular_file()) inside.push_back(entry.path());
      std::sort(inside.begin(), inside.end());
      files.insert(files.end(), inside.begin(), inside.end());
    } else if (fs::is_regular_file(arg)) {
      files.emplace_back(arg);
    } else {
      std::fprintf(stderr, "%s: no input at %s\n", argv[0], arg.c_str());
      return 2;
    }
  }
  std::vector<Bytes> corpus;
  for (const auto& file : files) {
    corpus.push_back(readAll(file));
    run(corpus.back());
  }
  Mutator mutator(seed, corpus, tokens);
  for (long n = 0; n < mutations; ++n) {
    const Bytes input = mutator.next();
    std::ofstream("fuzz-input.last", std::ios::binary | std::ios::trunc) << input;
    run(input);
  }
  std::printf("%s: %zu inputs from files, %ld mutated (seed %llu)\n", argv[0], files.size(), mutations,
              static_cast<unsigned long long>(seed));
  return 0;
}
