/*
 * Reads a script, checks it as a whole and then plays it against a ScriptHost. parse() runs every
 * line through check() and notes the start commands; only a script without a fault is kept, as
 * text that is split again line by line while it plays. step() then carries out lines until one of
 * them has run a frame, so a caller can do its own work between frames, while run() simply repeats
 * it to the end. Input commands add to a pending list that the next frame takes. Because
 * advanceLine() converts arguments without testing them, a line must have passed check() first.
 */
#include "platform/headless/script.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <set>

#include "platform/core/math.h"
#include "platform/core/utf8.h"
#include "platform/engine/json_text.h"

namespace engine::headless {

using nlohmann::ordered_json;

namespace {

// strtod, not from_chars: the web build's compiler has no floating-point from_chars.
// Only plain decimal numbers count, as from_chars reads them: no '+', no hex, no spaces.
std::optional<double> number(const std::string& text) {
  // strtod by itself would skip leading spaces and accept a sign "+" or a hex number, so these are
  // refused beforehand. Its "inf" and "nan" are caught by the isfinite test below, and "1e999" by
  // ERANGE.
  if (text.empty() || text.find_first_of("+xX \t") != std::string::npos) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (errno == ERANGE || end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Negative numbers pass, so each command tests its own range. Trailing characters, an empty word
// and a value beyond long long give nothing.
std::optional<long long> wholeNumber(const std::string& text) {
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool fraction(const std::string& text) {
  auto v = number(text);
  return v && *v >= 0.0 && *v <= 1.0;
}

// Both words must have passed fraction(), as the results are used unchecked. "0.5" "1" is the
// middle of the bottom edge.
Vec2 screenPoint(const std::string& x, const std::string& y) {
  return {static_cast<float>(*number(x) * kScreenWidth), static_cast<float>(*number(y) * kScreenHeight)};
}

const std::set<std::string> kOperators = {"==", "!=", "<", "<=", ">", ">="};

// A value as a message shows it; text in another encoding than UTF-8 (a bare word of
// the script) shows with replacement characters rather than stopping the run.
std::string shown(const ordered_json& value) {
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// The commands that say how a run begins; they stand before every other command.
const std::set<std::string> kStartCommands = {"build", "seed", "today", "daily", "scene", "level", "setting", "carry"};

// A frame of a windowed recording lasts a whole number of microseconds, up to a second.
constexpr long long kLongestFrameMicroseconds = 1000000;
// frames-us lines of a recording hold at most this many frames.
constexpr std::size_t kMostFramesPerLine = 64;

// The window's own events, as `input` names them.
const std::map<std::string, InputEvent::Kind> kWindowEvents = {{"focus-lost", InputEvent::Kind::FocusLost},
                                                               {"focus-gained", InputEvent::Kind::FocusGained},
                                                               {"quit", InputEvent::Kind::QuitRequested}};

// The words from `first` on, one space apart: names with spaces ("Left Shift").
std::string joined(const std::vector<std::string>& words, std::size_t first = 0) {
  std::string out;
  for (std::size_t i = first; i < words.size(); ++i) out += (i == first ? "" : " ") + words[i];
  return out;
}

// A key name with "#" and "%" written as %23 and %25, since "#" starts a comment.
std::string keyName(const std::string& written) {
  // One pass from left to right, so decoded text is not decoded again: "%2523" gives "%" and then
  // "23", which is "%23". Each match skips two characters here and the third in the loop. Other
  // uses of "%" stay as written.
  std::string out;
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (written.compare(i, 3, "%23") == 0) {
      out += '#';
      i += 2;
    } else if (written.compare(i, 3, "%25") == 0) {
      out += '%';
      i += 2;
    } else {
      out += written[i];
    }
  }
  return out;
}

// Parsing without exceptions lets one word serve for all types: 3 is a number, true a boolean, "3"
// in quotes a text, and ready without quotes falls through to text.
ordered_json parseExpected(const std::string& text) {
  auto parsed = ordered_json::parse(text, nullptr, false);
  if (!parsed.is_discarded()) return parsed;
  return text;  // a bare word compares as text
}

}  // namespace

std::optional<double> scriptNumber(const std::string& text) { return number(text); }

ordered_json valueAt(const ordered_json& event, const std::string& path) {
  // "state.paddle.x" is the JSON pointer /state/paddle/x (array items by number: bricks.0.index).
  std::vector<std::string> keys;
  std::string pointer;
  for (std::size_t start = 0;;) {
    const std::size_t dot = path.find('.', start);
    keys.push_back(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    std::string escaped;
    // "~" and "/" have a meaning of their own in a JSON pointer, so a key that contains them is
    // escaped: "a/b.c" becomes "/a~1b/c".
    for (const char c : keys.back()) escaped += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
    pointer += "/" + escaped;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  const ordered_json::json_pointer at(pointer);
  if (event.contains(at)) return event.at(at);
  // A tag with no active object is simply counted as 0.
  if (keys.size() == 2 && keys[0] == "objects" && event.contains("objects")) return 0;
  // A missing path gives JSON null rather than an error, so `expect PATH == null` holds both for
  // an absent value and for one that is null.
  return nullptr;
}

bool compareValues(const ordered_json& actual, const std::string& op, const ordered_json& expected) {
  if (actual.is_number() && expected.is_number()) {
    const double a = actual.get<double>(), e = expected.get<double>();
    // The tolerance grows with the expected value but is at least 0.0001. For an expected 640 it
    // is 0.064, so 640.05 counts as equal. "<" and ">" do not use it: 639.99 is both == 640 and <
    // 640.
    const double tolerance = 1e-4 * std::max(1.0, std::fabs(e));
    if (op == "==") return std::fabs(a - e) <= tolerance;
    if (op == "!=") return std::fabs(a - e) > tolerance;
    if (op == "<") return a < e;
    if (op == "<=") return a <= e + tolerance;
    if (op == ">") return a > e;
    if (op == ">=") return a >= e - tolerance;
    return false;
  }
  // Values of different types are merely unequal, so != holds for them and every ordering fails.
  // Only two numbers or two texts can be ordered, and texts are ordered by their bytes.
  if (op == "==") return actual == expected;
  if (op == "!=") return actual != expected;
  if (actual.is_string() && expected.is_string()) {
    const auto a = actual.get<std::string>(), e = expected.get<std::string>();
    if (op == "<") return a < e;
    if (op == "<=") return a <= e;
    if (op == ">") return a > e;
    if (op == ">=") return a >= e;
  }
  return false;
}

// A second extension for the same command replaces the first. It must be added before parse(),
// which refuses unknown commands, and a built-in command of the same name takes precedence.
void Script::addExtension(const std::string& command, Extension extension) {
  extensions_[command] = std::move(extension);
}

// Gives an empty text for a sound line, otherwise the message without its place in the script. The
// argument count is tested first in each condition, which keeps the later a[0] and a[1] within
// bounds.
std::string Script::check(const ScriptLine& line) const {
  const auto& a = line.args;
  const std::string& c = line.command;
  auto count = [&](std::size_t n) { return a.size() == n; };
  if (c == "frames") {
    if (!count(1) || !wholeNumber(a[0]) || *wholeNumber(a[0]) < 0) return "frames takes a whole number N >= 0";
  } else if (c == "seconds") {
    if (!count(1) || !number(a[0]) || *number(a[0]) < 0) return "seconds takes a number of seconds >= 0";
  } else if (c == "until") {
    if (a.empty() || a.size() > 2) return "until takes a scene name and optionally a number of seconds";
    if (a.size() == 2 && (!number(a[1]) || *number(a[1]) <= 0))
      return "until: the time limit must be a positive number";
  } else if (c == "press" || c == "move" || c == "tap" || c == "steer") {
    if (!count(2) || !fraction(a[0]) || !fraction(a[1])) return c + " takes X Y, fractions of the screen from 0 to 1";
  } else if (c == "release" || c == "snapshot" || c == "quit") {
    if (!a.empty()) return c + " takes no arguments";
  } else if (c == "hold") {
    if (!count(1) || (a[0] != "left" && a[0] != "right")) return "hold takes left or right";
  } else if (c == "click" || c == "screenshot" || c == "build") {
    if (!count(1)) return c + " takes one name";
  } else if (c == "key" || c == "scene") {
    if (a.empty()) return c + " takes one name (a name with spaces, such as Left Shift, may have them)";
  } else if (c == "seed") {
    // Only the sign is tested here. A seed may use all 64 bits, more than wholeNumber() can hold,
    // so noteStart() reads the digits and reports a bad one.
    if (!count(1) || a[0][0] == '-') return "seed takes a whole number >= 0";
  } else if (c == "level") {
    if (!count(1) || !wholeNumber(a[0]) || *wholeNumber(a[0]) < 1 || *wholeNumber(a[0]) > 1000)
      return "level takes a level number";
  } else if (c == "setting") {
    const auto value = count(2) ? wholeNumber(a[1]) : std::nullopt;
    // A word may not begin like a number, so a mistyped one is refused instead of being stored as
    // text: "dark" is a word, while "12abc" and "-x" are faults.
    const bool word = count(2) && !value && a[1][0] != '-' && (a[1][0] < '0' || a[1][0] > '9');
    if (!word && (!value || *value < INT32_MIN || *value > INT32_MAX))
      return "setting takes a name and a whole 32-bit number or a word";
    if (!isUtf8(a[0])) return "setting: the name is not UTF-8 text";
    if (word && !isUtf8(a[1])) return "setting: the value is not UTF-8 text";
  } else if (c == "daily" || c == "today") {
    if (!count(1)) return c + " takes a date, YYYY-MM-DD";
  } else if (c == "carry") {
    if (a.size() < 2) return "carry takes a name and its values";
  } else if (c == "frame-dt") {
    if (!count(1) || !number(a[0]) || *number(a[0]) <= 0 || *number(a[0]) > 1)
      return "frame-dt takes a number of seconds in (0, 1]";
  } else if (c == "frames-us") {
    if (a.empty() || a.size() > kMostFramesPerLine)
      return "frames-us takes 1 to " + std::to_string(kMostFramesPerLine) + " frame durations";
    for (const std::string& us : a)
      if (!wholeNumber(us) || *wholeNumber(us) < 1 || *wholeNumber(us) > kLongestFrameMicroseconds)
        return "frames-us: \"" + us + "\" is not a whole number of microseconds from 1 to 1000000";
  } else if (c == "late") {
    if (!count(1) || !wholeNumber(a[0]) || *wholeNumber(a[0]) < 0) return "late takes a task number >= 0";
  } else if (c == "input") {
    if (!count(1) || !kWindowEvents.count(a[0])) return "input takes focus-lost, focus-gained or quit";
  } else if (c == "expect") {
    if (!count(3)) return "expect takes PATH OP VALUE";
    if (!kOperators.count(a[1])) return "expect: unknown comparison \"" + a[1] + "\" (use == != < <= > >=)";
    if (auto fault = findJsonTextFault(a[2])) return "expect: the value is " + fault->message;
  } else if (auto it = extensions_.find(c); it != extensions_.end()) {
    return it->second.check(a);
  } else {
    return "unknown command \"" + c + "\"";
  }
  return {};
}

// Call it first with offset 0 and a fresh `line`, then with both as it left them. Blank and
// comment lines are skipped but still counted, so messages name the line as an editor shows it.
bool nextScriptLine(std::string_view text, std::size_t& offset, ScriptLine& line) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  while (offset < text.size()) {
    const std::size_t end = std::min(text.find('\n', offset), text.size());
    std::string_view raw = text.substr(offset, end - offset);
    offset = end + 1;
    ++line.number;
    // A "#" starts a comment even inside a word: "key a#b" reads as "key a".
    raw = raw.substr(0, raw.find('#'));
    line.command.clear();
    line.args.clear();
    for (std::size_t at = raw.find_first_not_of(kSpace); at != std::string_view::npos;
         at = raw.find_first_not_of(kSpace, at)) {
      const std::size_t wordEnd = std::min(raw.find_first_of(kSpace, at), raw.size());
      const std::string_view word = raw.substr(at, wordEnd - at);
      if (line.command.empty())
        line.command = word;
      else
        line.args.emplace_back(word);
      at = wordEnd;
    }
    if (!line.command.empty()) return true;
  }
  return false;
}

// The line passed to `each` is overwritten by the next one, so a callback that wants to keep it
// must copy it. Returning false ends the walk.
void forEachScriptLine(std::string_view text, const std::function<bool(const ScriptLine&)>& each) {
  ScriptLine line;  // one, reused: the words of one line are all that is held
  std::size_t offset = 0;
  while (nextScriptLine(text, offset, line))
    if (!each(line)) return;
}

std::vector<ScriptLine> scriptLines(const std::string& text) {
  std::vector<ScriptLine> lines;
  forEachScriptLine(text, [&lines](const ScriptLine& line) {
    lines.push_back(line);
    return true;
  });
  return lines;
}

// Every line is checked before any is played, so a mistake near the end shows up at once and not
// after a long run. It stops at the first fault and then leaves no text to play. Progress is
// rewound in either case, so one Script can parse again.
bool Script::parse(const std::string& text, const std::string& source, std::string& error) {
  source_ = source;
  text_.clear();
  screenshots_ = false;
  start_ = {};
  bool started = false;  // a command other than the start commands has been seen
  bool sound = true;
  forEachScriptLine(text, [&](const ScriptLine& line) {
    std::string message = check(line);
    if (message.empty() && kStartCommands.count(line.command)) {
      if (started)
        message = line.command + " belongs at the start of the script, before every other command";
      else
        message = noteStart(line);
    }
    if (!message.empty()) {
      error = source + ":" + std::to_string(line.number) + ": " + message;
      sound = false;
    }
    started = started || !kStartCommands.count(line.command);
    screenshots_ = screenshots_ || line.command == "screenshot";
    return message.empty();
  });
  if (sound) text_ = text;
  offset_ = 0;
  inLine_ = false;
  line_ = {};
  return sound;
}

// Repeated start commands overwrite each other and the last one counts, except that `carry` lines
// add up and settings are kept by name.
std::string Script::noteStart(const ScriptLine& line) {
  const auto& a = line.args;
  if (line.command == "build") {
    start_.build = a[0];
    start_.buildLine = line.number;
  } else if (line.command == "seed") {
    std::uint64_t seed = 0;
    // Reads the full unsigned 64-bit range, up to 18446744073709551615; anything larger, or with
    // characters after the digits, is refused.
    const auto [end, ec] = std::from_chars(a[0].data(), a[0].data() + a[0].size(), seed);
    if (ec != std::errc() || end != a[0].data() + a[0].size()) return "seed takes a whole number >= 0";
    start_.seed = seed;
  } else if (line.command == "scene") {
    start_.scene = joined(a);
  } else if (line.command == "level") {
    start_.level = static_cast<int>(*wholeNumber(a[0]));
    start_.levelLine = line.number;
  } else if (line.command == "setting") {
    if (!start_.build) return "setting belongs to a replay: only after its build line";
    if (const auto value = wholeNumber(a[1]))
      start_.settings[a[0]] = static_cast<int>(*value);
    else
      start_.textSettings[a[0]] = a[1];
  } else if (line.command == "carry") {
    if (!start_.build) return "carry belongs to a replay: only after its build line";
    start_.carried.push_back(line);
  } else if (line.command == "daily") {
    start_.daily = a[0];
    start_.dailyLine = line.number;
  } else if (line.command == "today") {
    start_.today = a[0];
    start_.todayLine = line.number;
  }
  return {};
}

// Clearing the list afterwards makes each event act in one frame only. All events queued since the
// last frame arrive together: "press", "move", "frames 2" gives both to the first of the two
// frames.
void Script::frame(ScriptHost& host) {
  host.runFrame(pending_);
  pending_.clear();
}

bool Script::takesScreenshots() const { return screenshots_; }

int Script::run(ScriptHost& host, std::string& error) {
  int status = 0;
  while (step(host, status, error)) {
  }
  return status;
}

// Returns true after exactly one frame, with commands that need no frame carried out on the way to
// it. False means the end, with status 1 if a line failed and 0 otherwise. Input still pending at
// the end is not delivered.
bool Script::step(ScriptHost& host, int& status, std::string& error) {
  status = 0;
  for (;;) {
    if (!inLine_) {
      // A finished host ends the script here with status 0, so the lines that remain, `expect`
      // among them, are not carried out.
      if (host.finished() || !nextScriptLine(text_, offset_, line_)) return false;
      inLine_ = true;
      lineStep_ = 0;
    }
    const LineProgress progress = advanceLine(host, error);
    ++lineStep_;
    if (progress == LineProgress::Failed) {
      status = 1;
      inLine_ = false;
      // Moves past the last line, so another call after a failure finds nothing more to play.
      offset_ = text_.size();
      return false;
    }
    // Framed keeps the line open for the next call, FramedLast closes it after a frame, and Done
    // closes it without one and goes on to the next line in the same call.
    if (progress != LineProgress::Framed) inLine_ = false;
    if (progress != LineProgress::Done) return true;
  }
}

// Does one step of the current line, at most one frame. lineStep_ is 0 on the first call for a
// line; framesLeft_, mark_ and standingDuration_ are set then and carry a longer command from call
// to call.
Script::LineProgress Script::advanceLine(ScriptHost& host, std::string& error) {
  using Kind = InputEvent::Kind;
  const ScriptLine& line = line_;
  const auto& a = line.args;
  const std::string& c = line.command;
  const bool first = lineStep_ == 0;
  auto fail = [&](const std::string& message) {
    error = source_ + ":" + std::to_string(line.number) + ": " + message;
    return LineProgress::Failed;
  };
  // One frame of a command that runs several; the last of them ends the line.
  auto frameOf = [&](bool last) {
    frame(host);
    return last ? LineProgress::FramedLast : LineProgress::Framed;
  };
  if (c == "frames") {
    if (first) framesLeft_ = *wholeNumber(a[0]);
    if (framesLeft_ <= 0 || host.finished()) return LineProgress::Done;
    return frameOf(--framesLeft_ == 0);
  }
  if (c == "seconds") {
    if (first) mark_ = host.runTime() + *number(a[0]);
    // The small margin absorbs rounding: sixty additions of 1/60 may end just below 1, and without
    // it `seconds 1` could run a 61st frame.
    if (host.runTime() + 1e-9 >= mark_ || host.finished()) return LineProgress::Done;
    return frameOf(false);
  }
  if (c == "until") {
    if (first) mark_ = host.runTime();
    // The scene is tested before a frame is run, so waiting for the current scene takes none. A
    // host that finishes ends the wait without a failure.
    if (host.currentScene() == a[0] || host.finished()) return LineProgress::Done;
    const double limit = a.size() == 2 ? *number(a[1]) : 600.0;
    if (host.runTime() - mark_ > limit)
      return fail("until " + a[0] + ": still in \"" + host.currentScene() + "\" after " +
                  (a.size() == 2 ? a[1] : std::string("600")) + " s");
    return frameOf(false);
  }
  if (c == "tap") {
    pending_.push_back({Kind::PointerDown, screenPoint(a[0], a[1]), {}});
    frame(host);
    // The release only joins the pending list, so it reaches whichever frame the script runs next.
    // A tap therefore runs one frame itself, where a click runs two.
    pending_.push_back({Kind::PointerUp, {}, {}});
    return LineProgress::FramedLast;
  }
  if (c == "frames-us") {
    // The durations on this line are temporary. For two of them, steps 0 and 1 each set one and
    // run a frame, and step 2 restores the saved duration without a frame, so a later `frames N`
    // runs at the standing one.
    if (first) standingDuration_ = host.frameDuration();
    const auto at = static_cast<std::size_t>(lineStep_);
    if (at >= a.size() || host.finished()) {
      host.setFrameDuration(standingDuration_);
      return LineProgress::Done;
    }
    host.setFrameDuration(static_cast<double>(*wholeNumber(a[at])) / 1e6);
    return frameOf(false);
  }
  if (c == "click") {
    // Buttons act on release, so the click takes the press frame and the release frame.
    if (first) {
      // The button is looked up once, for the press. The release carries no position and needs no
      // button.
      auto centre = host.buttonCenter(a[0]);
      if (!centre) return fail("click: no button on an active object named \"" + a[0] + "\"");
      pending_.push_back({Kind::PointerDown, *centre, {}});
      return frameOf(false);
    }
    pending_.push_back({Kind::PointerUp, {}, {}});
    return frameOf(true);
  }
  if (c == "quit") {
    host.requestQuit();
    return frameOf(true);
  }
  if (c == "press") {
    pending_.push_back({Kind::PointerDown, screenPoint(a[0], a[1]), {}});
  } else if (c == "move") {
    pending_.push_back({Kind::PointerMove, screenPoint(a[0], a[1]), {}});
  } else if (c == "release") {
    pending_.push_back({Kind::PointerUp, {}, {}});
  } else if (c == "hold") {
    // Presses the middle of the left or right half of the screen. Nothing here lets go again; that
    // takes a `release` line.
    pending_.push_back(
        {Kind::PointerDown, {a[0] == "left" ? kScreenWidth * 0.25f : kScreenWidth * 0.75f, kScreenHeight * 0.5f}, {}});
  } else if (c == "key") {
    pending_.push_back({Kind::KeyDown, {}, keyName(joined(a))});
  } else if (c == "input") {
    pending_.push_back({kWindowEvents.at(a[0]), {}, {}});
  } else if (c == "steer") {
    pending_.push_back({Kind::PointerDown, screenPoint(a[0], a[1]), {}, true});
  } else if (c == "frame-dt") {
    host.setFrameDuration(*number(a[0]));
  } else if (c == "late") {
    host.holdBackWork(static_cast<std::uint64_t>(*wholeNumber(a[0])));
  } else if (kStartCommands.count(c)) {
    // applied by the run before its first frame
  } else if (c == "snapshot") {
    host.writeSnapshot();
  } else if (c == "expect") {
    // This sees the state after the last frame. Input queued just before has not acted yet, so a
    // frame has to run between a `press` and an `expect` that depends on it.
    const ordered_json actual = valueAt(host.state(), a[0]);
    const ordered_json expected = parseExpected(a[2]);
    if (!compareValues(actual, a[1], expected))
      return fail("expect " + a[0] + " " + a[1] + " " + shown(expected) + ": actual " + shown(actual));
  } else if (c == "screenshot") {
    std::string message;
    if (!host.screenshot(a[0], message)) return fail("screenshot: " + message);
  } else {
    // check() let the line through only because an extension has this name, so the lookup finds
    // it.
    extensions_.at(c).run(a);
  }
  return LineProgress::Done;
}

}  // namespace engine::headless
