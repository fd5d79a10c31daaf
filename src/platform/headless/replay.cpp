/*
 * Turns a session into script lines while it runs, and measures such a script without playing it.
 * The recorder gathers consecutive frames into an open run held in memory; input, a late task, a
 * command or a changed standing duration first closes that run and then adds its own lines, so the
 * text keeps the order in which things happened. Finished lines go to a temporary file, or to a
 * string where the file cannot be made or written. replayExtent walks the same format back a line
 * at a time and adds up frames, time and input.
 */
#include "platform/headless/replay.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>

#include "platform/core/math.h"
#include "platform/headless/script.h"

namespace engine::headless {

namespace {

// The commands a recording writes; a replay holds no others.
const std::set<std::string> kReplayCommands = {
    "build", "seed", "today",   "daily", "scene", "level",     "setting", "carry", "frame-dt", "frames",
    "press", "move", "release", "key",   "input", "frames-us", "late",    "ad",    "services", "steer"};
// Those of them that are the player's input.
const std::set<std::string> kInputCommands = {"press", "move", "release", "key", "input", "steer"};

// A text that reads back as exactly `value`: 17 significant digits always do. (Not
// to_chars, which the web build's compiler lacks for floating point.)
std::string exactNumber(double value) {
  // The longest result, a negative number with 17 digits and a three-digit exponent, has 24
  // characters, so 32 bytes hold it with its terminator.
  std::array<char, 32> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "%.17g", value);
  return buffer.data();
}

// A screen position as the script's fractions; they read back as the same float pixels.
std::string fractions(Vec2 p) {
  return exactNumber(static_cast<double>(p.x) / kScreenWidth) + " " +
         exactNumber(static_cast<double>(p.y) / kScreenHeight);
}

// "%" is escaped as well as "#", so that a name which already contains "%23" survives: it is
// written "%2523" and reads back as "%23". An empty name becomes a word because the script refuses
// a `key` line without one.
std::string escapedKey(const std::string& name) {
  if (name.empty()) return "unknown";
  std::string out;
  for (char c : name) {
    if (c == '#')
      out += "%23";
    else if (c == '%')
      out += "%25";
    else
      out += c;
  }
  return out;
}

// The whole word must be digits: an empty word, "12x", "-1" and a number too large for long long
// all give nothing.
std::optional<long long> whole(const std::string& text) {
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

std::optional<double> seconds(const std::string& text) { return scriptNumber(text); }

}  // namespace

std::string inputLine(const InputEvent& event) {
  switch (event.kind) {
    case InputEvent::Kind::PointerDown: return (event.steer ? "steer " : "press ") + fractions(event.position);
    case InputEvent::Kind::PointerMove: return "move " + fractions(event.position);
    case InputEvent::Kind::PointerUp: return "release";
    case InputEvent::Kind::KeyDown: return "key " + escapedKey(event.key);
    case InputEvent::Kind::QuitRequested: return "input quit";
    case InputEvent::Kind::FocusLost: return "input focus-lost";
    case InputEvent::Kind::FocusGained: return "input focus-gained";
  }
  return "release";
}

// Without a temporary file done_ is null and the lines gather in memory instead. standing_ starts
// at the duration the head writes as `frame-dt`, so the first frame adds no such line unless its
// duration differs.
ReplayRecorder::ReplayRecorder(const ReplayStart& start)
    : done_(std::tmpfile()), standing_(start.frameDt), measured_(start.measuredFrames) {
  write(head(start));
}

// The order matters to the script that reads this back: `setting` and `carry` are refused before
// `build`, and `frame-dt` comes last because no start command may follow any other command.
std::string ReplayRecorder::head(const ReplayStart& start) {
  std::string head = "# A Brickfall replay: `brickfall --headless --script FILE` plays it again.\n";
  head += "build " + start.build + "\n";
  head += "seed " + std::to_string(start.seed) + "\n";
  if (!start.today.empty()) head += "today " + start.today + "\n";
  if (!start.daily.empty()) head += "daily " + start.daily + "\n";
  head += "scene " + start.scene + "\n";
  if (start.level) head += "level " + std::to_string(*start.level) + "\n";
  for (const auto& [key, value] : start.settings) head += "setting " + key + " " + std::to_string(value) + "\n";
  for (const auto& [key, value] : start.textSettings) head += "setting " + key + " " + value + "\n";
  for (const std::string& words : start.carried) head += "carry " + words + "\n";
  head += "frame-dt " + exactNumber(start.frameDt) + "\n";
  return head;
}

ReplayRecorder::~ReplayRecorder() {
  if (done_) std::fclose(done_);
}

void ReplayRecorder::write(const std::string& lines) {
  if (done_) {
    const long before = std::ftell(done_);
    if (std::fwrite(lines.data(), 1, lines.size(), done_) == lines.size()) return;
    // The disk is full: the session goes on in memory from the last whole line.
    doneInMemory_ = fileText(0);
    // Drops the part of `lines` that did reach the file. With 500 bytes before the call and 20 of
    // 60 written, the text is cut back to 500 and all 60 are then appended below.
    doneInMemory_.resize(before > 0 ? std::min(doneInMemory_.size(), static_cast<std::size_t>(before)) : 0);
    std::fclose(done_);
    done_ = nullptr;
  }
  doneInMemory_ += lines;
}

// Needs an open done_. An offset past the end gives an empty text. The closing seek puts the
// position back at the end, where the next write must go, and C streams require such a seek
// between reading and writing.
std::string ReplayRecorder::fileText(std::uint64_t from) const {
  std::fflush(done_);
  const long end = std::ftell(done_);
  const std::uint64_t size = end > 0 ? static_cast<std::uint64_t>(end) : 0;
  std::string text(size > from ? static_cast<std::size_t>(size - from) : 0, '\0');
  std::fseek(done_, static_cast<long>(std::min(from, size)), SEEK_SET);
  text.resize(std::fread(text.data(), 1, text.size(), done_));
  std::fseek(done_, 0, SEEK_END);
  return text;
}

// For example, 0.0166667 becomes 16667 microseconds and then 0.016667, and zero becomes 0.000001.
// The script divides the same whole number by 1e6, which gives the same double.
double ReplayRecorder::wholeMicroseconds(double seconds) { return std::max(1.0, std::round(seconds * 1e6)) / 1e6; }

// Leaves the run open, so text() can include the frames so far without changing how later ones are
// grouped.
std::string ReplayRecorder::runText() const {
  std::string out;
  if (emptyRun_ > 0) out += "frames " + std::to_string(emptyRun_) + "\n";
  if (!measuredRun_.empty()) {
    out += "frames-us";
    for (long long us : measuredRun_) {
      out += ' ';
      out += std::to_string(us);
    }
    out += "\n";
  }
  return out;
}

void ReplayRecorder::closeRun() {
  write(runText());
  emptyRun_ = 0;
  measuredRun_.clear();
}

void ReplayRecorder::command(const std::string& line) {
  closeRun();
  write(line + "\n");
}

// A frame's `late` and input lines come before the frame itself, because the script queues input
// for the next frame it runs. Ten plain frames and then one with a press give "frames 10", "press
// ...", and a new run that begins with the eleventh frame.
void ReplayRecorder::frame(double seconds, const InputEvents& events, const std::vector<std::uint64_t>& late) {
  ++frames_;
  // The comparison is exact, since the smallest difference would change the replay. The old run is
  // closed before standing_ changes, as its frames lasted the old duration.
  if (!measured_ && seconds != standing_) {
    closeRun();
    standing_ = seconds;
    write("frame-dt " + exactNumber(seconds) + "\n");
  }
  if (!events.empty() || !late.empty()) {
    closeRun();
    std::string lines;
    for (std::uint64_t number : late) lines += "late " + std::to_string(number) + "\n";
    for (const InputEvent& event : events) lines += inputLine(event) + "\n";
    write(lines);
  }
  if (measured_) {
    measuredRun_.push_back(std::llround(seconds * 1e6));
    // 64 is also the most durations the script accepts on one line. At up to 7 digits and a space
    // each they take 512 bytes after the command, well below kLongestReplayLine.
    if (measuredRun_.size() == 64) closeRun();
  } else {
    ++emptyRun_;
  }
}

// Closing the run may split it into two `frames` lines, which play the same as one. Later lines
// are appended, so the bytes counted here stay as they are.
std::uint64_t ReplayRecorder::seal() {
  closeRun();
  if (!done_) return doneInMemory_.size();
  std::fflush(done_);
  const long end = std::ftell(done_);
  return end > 0 ? static_cast<std::uint64_t>(end) : 0;
}

// `from` skips finished lines only; the open run is added whole after them.
std::string ReplayRecorder::text(std::uint64_t from) const {
  const std::string done =
      done_ ? fileText(from) : doneInMemory_.substr(std::min<std::size_t>(from, doneInMemory_.size()));
  return done + runText();
}

std::optional<ReplayExtent> replayExtent(std::string_view text, std::string& fault) {
  // Far beyond any game, small enough that the sums below stay exact.
  constexpr long long kMostFrames = 1LL << 40;
  // A line longer than any a recording writes is refused before it is split into words.
  int number = 1;
  for (std::size_t start = 0; start < text.size(); ++number) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    if (end - start > kLongestReplayLine) {
      fault = std::to_string(number) + ": a line of " + std::to_string(end - start) +
              " bytes; a recording writes at most " + std::to_string(kLongestReplayLine);
      return std::nullopt;
    }
    start = end + 1;
  }
  ReplayExtent extent;
  double standing = 1.0 / 60.0;
  std::uint64_t idle = 0;  // frames since the last input
  auto add = [&](long long frames, double each) {
    // The single count is tested first, so the sum after it cannot wrap around. A total of exactly
    // 2^40 frames still passes.
    if (frames > kMostFrames || extent.frames + static_cast<std::uint64_t>(frames) > kMostFrames) return false;
    extent.frames += static_cast<std::uint64_t>(frames);
    extent.seconds += static_cast<double>(frames) * each;
    if (frames > 0) extent.longestFrame = std::max(extent.longestFrame, each);
    idle += static_cast<std::uint64_t>(frames);
    extent.longestIdleRun = std::max(extent.longestIdleRun, idle);
    return true;
  };
  forEachScriptLine(text, [&](const ScriptLine& line) {
    const std::string at = std::to_string(line.number) + ": ";
    if (!kReplayCommands.count(line.command)) {
      fault = at + "\"" + line.command + "\" is not a command a recording writes";
      return false;
    }
    const auto& a = line.args;
    // Only input ends an idle run. A `frame-dt` or `late` line between two `frames` lines leaves
    // it growing, so "frames 100", "frame-dt 0.02", "frames 50" is one idle run of 150.
    if (kInputCommands.count(line.command)) {
      ++extent.inputs;
      idle = 0;
    } else if (line.command == "frame-dt") {
      const auto value = a.size() == 1 ? seconds(a[0]) : std::nullopt;
      if (!value || *value <= 0.0 || *value > 1.0) {
        fault = at + "frame-dt takes a number of seconds in (0, 1]";
        return false;
      }
      standing = *value;
    } else if (line.command == "frames") {
      const auto count = a.size() == 1 ? whole(a[0]) : std::nullopt;
      if (!count || !add(*count, standing)) {
        fault = at + "frames takes a whole number of frames";
        return false;
      }
    } else if (line.command == "frames-us") {
      for (const std::string& us : a) {
        const auto value = whole(us);
        if (!value || *value > 1000000 || !add(1, static_cast<double>(*value) / 1e6)) {
          fault = at + "frames-us takes whole numbers of microseconds";
          return false;
        }
      }
    }
    return true;
  });
  // A message in `fault` is the only sign that the walk stopped early, so `fault` has to be empty
  // on entry.
  if (!fault.empty()) return std::nullopt;
  return extent;
}

}  // namespace engine::headless
