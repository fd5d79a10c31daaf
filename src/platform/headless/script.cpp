#include "platform/headless/script.h"

#include <charconv>
#include <cmath>
#include <set>
#include <sstream>

#include "platform/core/math.h"
#include "platform/engine/json_text.h"

namespace engine::headless {

using nlohmann::ordered_json;

namespace {

std::vector<std::string> splitWords(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

std::optional<double> number(const std::string& text) {
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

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

Vec2 screenPoint(const std::string& x, const std::string& y) {
  return {static_cast<float>(*number(x) * kScreenWidth), static_cast<float>(*number(y) * kScreenHeight)};
}

const std::set<std::string> kOperators = {"==", "!=", "<", "<=", ">", ">="};

// A value as a message shows it; text in another encoding than UTF-8 (a bare word of
// the script) shows with replacement characters rather than stopping the run.
std::string shown(const ordered_json& value) {
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

ordered_json parseExpected(const std::string& text) {
  auto parsed = ordered_json::parse(text, nullptr, false);
  if (!parsed.is_discarded()) return parsed;
  return text;  // a bare word compares as text
}

}  // namespace

std::optional<double> scriptNumber(const std::string& text) { return number(text); }

ordered_json valueAt(const ordered_json& event, const std::string& path) {
  const ordered_json* node = &event;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t dot = path.find('.', start);
    const std::string key = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (!node->is_object() || !node->contains(key)) {
      // A tag with no active object is simply counted as 0.
      const auto objects = event.find("objects");
      if (node->is_object() && objects != event.end() && node == &*objects) return 0;
      return nullptr;
    }
    node = &(*node)[key];
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return *node;
}

bool compareValues(const ordered_json& actual, const std::string& op, const ordered_json& expected) {
  if (actual.is_number() && expected.is_number()) {
    const double a = actual.get<double>(), e = expected.get<double>();
    const double tolerance = 1e-4 * std::max(1.0, std::fabs(e));
    if (op == "==") return std::fabs(a - e) <= tolerance;
    if (op == "!=") return std::fabs(a - e) > tolerance;
    if (op == "<") return a < e;
    if (op == "<=") return a <= e + tolerance;
    if (op == ">") return a > e;
    if (op == ">=") return a >= e - tolerance;
    return false;
  }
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

void Script::addExtension(const std::string& command, Extension extension) {
  extensions_[command] = std::move(extension);
}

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
  } else if (c == "press" || c == "move" || c == "tap") {
    if (!count(2) || !fraction(a[0]) || !fraction(a[1])) return c + " takes X Y, fractions of the screen from 0 to 1";
  } else if (c == "release" || c == "snapshot" || c == "quit") {
    if (!a.empty()) return c + " takes no arguments";
  } else if (c == "hold") {
    if (!count(1) || (a[0] != "left" && a[0] != "right")) return "hold takes left or right";
  } else if (c == "key" || c == "click" || c == "screenshot") {
    if (!count(1)) return c + " takes one name";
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

bool Script::parse(const std::string& text, const std::string& source, std::string& error) {
  source_ = source;
  lines_.clear();
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    ++number;
    if (auto hash = raw.find('#'); hash != std::string::npos) raw.erase(hash);
    auto words = splitWords(raw);
    if (words.empty()) continue;
    ScriptLine line{number, words[0], {words.begin() + 1, words.end()}};
    if (std::string message = check(line); !message.empty()) {
      error = source + ":" + std::to_string(number) + ": " + message;
      return false;
    }
    lines_.push_back(std::move(line));
  }
  return true;
}

void Script::frame(ScriptHost& host) {
  host.runFrame(pending_);
  pending_.clear();
}

int Script::run(ScriptHost& host, std::string& error) {
  using Kind = InputEvent::Kind;
  for (const ScriptLine& line : lines_) {
    if (host.finished()) return 0;
    const auto& a = line.args;
    const std::string& c = line.command;
    auto fail = [&](const std::string& message) {
      error = source_ + ":" + std::to_string(line.number) + ": " + message;
      return 1;
    };
    if (c == "frames") {
      for (long long i = *wholeNumber(a[0]); i > 0 && !host.finished(); --i) frame(host);
    } else if (c == "seconds") {
      const double target = host.gameTime() + *number(a[0]);
      while (host.gameTime() + 1e-9 < target && !host.finished()) frame(host);
    } else if (c == "until") {
      const double limit = a.size() == 2 ? *number(a[1]) : 600.0;
      const double start = host.gameTime();
      while (host.currentScene() != a[0]) {
        if (host.finished()) return 0;
        if (host.gameTime() - start > limit)
          return fail("until " + a[0] + ": still in \"" + host.currentScene() + "\" after " +
                      (a.size() == 2 ? a[1] : std::string("600")) + " s");
        frame(host);
      }
    } else if (c == "press") {
      pending_.push_back({Kind::PointerDown, screenPoint(a[0], a[1]), {}});
    } else if (c == "move") {
      pending_.push_back({Kind::PointerMove, screenPoint(a[0], a[1]), {}});
    } else if (c == "release") {
      pending_.push_back({Kind::PointerUp, {}, {}});
    } else if (c == "tap") {
      pending_.push_back({Kind::PointerDown, screenPoint(a[0], a[1]), {}});
      frame(host);
      pending_.push_back({Kind::PointerUp, {}, {}});
    } else if (c == "hold") {
      pending_.push_back({Kind::PointerDown,
                          {a[0] == "left" ? kScreenWidth * 0.25f : kScreenWidth * 0.75f, kScreenHeight * 0.5f},
                          {}});
    } else if (c == "key") {
      pending_.push_back({Kind::KeyDown, {}, a[0]});
    } else if (c == "click") {
      auto centre = host.buttonCenter(a[0]);
      if (!centre) return fail("click: no button on an active object named \"" + a[0] + "\"");
      // Buttons act on release, so the click takes the press frame and the release frame.
      pending_.push_back({Kind::PointerDown, *centre, {}});
      frame(host);
      pending_.push_back({Kind::PointerUp, {}, {}});
      frame(host);
    } else if (c == "snapshot") {
      host.writeSnapshot();
    } else if (c == "expect") {
      const ordered_json actual = valueAt(host.state(), a[0]);
      const ordered_json expected = parseExpected(a[2]);
      if (!compareValues(actual, a[1], expected))
        return fail("expect " + a[0] + " " + a[1] + " " + shown(expected) + ": actual " + shown(actual));
    } else if (c == "screenshot") {
      std::string message;
      if (!host.screenshot(a[0], message)) return fail("screenshot: " + message);
    } else if (c == "quit") {
      host.requestQuit();
      frame(host);
    } else {
      extensions_.at(c).run(a);
    }
  }
  return 0;
}

}  // namespace engine::headless
