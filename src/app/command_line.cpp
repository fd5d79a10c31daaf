#include "app/command_line.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <type_traits>

#include "game/game_behaviours.h"
#include "platform/core/decimal.h"

namespace {

template <class T>
std::optional<T> parseNumber(std::string_view text) {
  if constexpr (std::is_floating_point_v<T>) {
    return engine::parseDecimal(text);
  } else {
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
  }
}

}  // namespace

std::string usageText() {
  return "usage: brickfall [--headless] [--script FILE|-] [--trace FILE|-] [--trace-frames] [--seed N]\n"
         "                 [--frame-dt SECONDS] [--max-frames N] [--prefs FILE] [--scene NAME]\n"
         "                 [--level N] [--autoplay] [--demo-report] [--stats] [--screenshot FILE]\n"
         "                 [--assets DIR] [--help]\n";
}

ParsedCommandLine parseCommandLine(int argc, const char* const* argv) {
  ParsedCommandLine out;
  Options& o = out.options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string_view(argv[++i]);
    };
    auto fail = [&](const std::string& message) {
      out.error = "brickfall: " + message;
      return out;
    };
    if (flag == "--headless")
      o.headless = true;
    else if (flag == "--trace-frames")
      o.traceFrames = true;
    else if (flag == "--autoplay")
      o.autoplay = true;
    else if (flag == "--demo-report")
      o.demoReport = true;
    else if (flag == "--stats")
      o.stats = true;
    else if (flag == "--help" || flag == "-h")
      o.help = true;
    else if (flag == "--script" || flag == "--trace" || flag == "--prefs" || flag == "--scene" ||
             flag == "--screenshot" || flag == "--assets") {
      auto v = value();
      if (!v || v->empty()) return fail(std::string(flag) + " needs a value");
      std::string text(*v);
      if (flag == "--script")
        o.script = text;
      else if (flag == "--trace")
        o.trace = text;
      else if (flag == "--prefs")
        o.prefs = text;
      else if (flag == "--scene")
        o.scene = text;
      else if (flag == "--screenshot")
        o.screenshot = text;
      else
        o.assetsDir = text;
    } else if (flag == "--seed") {
      auto v = value();
      auto n = v ? parseNumber<std::uint64_t>(*v) : std::nullopt;
      if (!n) return fail("--seed needs a whole number >= 0");
      o.seed = n;
    } else if (flag == "--frame-dt") {
      auto v = value();
      auto d = v ? parseNumber<double>(*v) : std::nullopt;
      if (!d || !std::isfinite(*d) || *d <= 0.0 || *d > 1.0)
        return fail("--frame-dt needs a number of seconds in (0, 1]");
      o.frameDt = *d;
    } else if (flag == "--max-frames") {
      auto v = value();
      auto n = v ? parseNumber<long long>(*v) : std::nullopt;
      if (!n || *n < 0) return fail("--max-frames needs a whole number >= 0");
      o.maxFrames = n;
    } else if (flag == "--level") {
      auto v = value();
      auto n = v ? parseNumber<int>(*v) : std::nullopt;
      if (!n || *n < 1 || *n > lastGameLevel())
        return fail("--level needs a level number from 1 to " + std::to_string(lastGameLevel()));
      o.level = n;
    } else {
      return fail("unknown option " + std::string(flag) + " (see --help)");
    }
  }
  return out;
}
