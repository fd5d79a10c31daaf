#include "app/command_line.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "game/game_behaviours.h"
#include "state/daily_run.h"

namespace {

// A check of a flag's value: `accepts` the text, or the error names what it needs.
template <class Accepts>
CLI::Validator needs(const std::string& what, Accepts accepts) {
  return CLI::Validator([what, accepts](const std::string& text) { return accepts(text) ? std::string() : what; }, "",
                        "");
}

// Digits only (no sign, no space) that fit T, from `low` up.
template <class T>
bool wholeNumber(const std::string& text, T low = 0, T high = std::numeric_limits<T>::max()) {
  T value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && text[0] != '-' && ec == std::errc() && end == text.data() + text.size() && value >= low &&
         value <= high;
}

// Every flag of the game, declared once: the parser and --help both come from here.
std::unique_ptr<CLI::App> declareFlags(Options& o) {
  auto cli = std::make_unique<CLI::App>("Brickfall: break the bricks, keep the ball in play.", "brickfall");
  cli->set_help_flag();  // --help is read like the others, so parsing never prints or exits
  cli->add_flag("-h,--help", o.help, "Show this help and exit");
  const auto given = needs("needs a value", [](const std::string& text) { return !text.empty(); });
  cli->add_flag("--headless", o.headless,
                "No window, no audio device; fixed frame duration, as fast as the CPU allows");
  cli->add_option("--script", o.script, "Play a script (- reads standard input)")->type_name("FILE")->check(given);
  cli->add_option("--trace", o.trace, "Write the trace as JSON Lines (- is standard output)")
      ->type_name("FILE")
      ->check(given);
  cli->add_flag("--trace-frames", o.traceFrames, "A state event after every frame");
  cli->add_option("--seed", o.seed, "Seed every random generator, so a run repeats exactly")
      ->type_name("N")
      ->check(
          needs("needs a whole number >= 0", [](const std::string& text) { return wholeNumber<std::uint64_t>(text); }));
  cli->add_option("--frame-dt", o.frameDt, "Headless frame duration, in (0, 1]")
      ->type_name("SECONDS")
      ->check(needs("needs a number of seconds in (0, 1]", [](const std::string& text) {
        char* end = nullptr;
        const double seconds = std::strtod(text.c_str(), &end);
        return end && *end == '\0' && std::isfinite(seconds) && seconds > 0.0 && seconds <= 1.0;
      }));
  cli->add_option("--max-frames", o.maxFrames, "Stop after N frames")
      ->type_name("N")
      ->check(needs("needs a whole number >= 0", [](const std::string& text) { return wholeNumber<long long>(text); }));
  cli->add_option("--prefs", o.prefs, "The settings file; the leaderboard database lives beside it")
      ->type_name("FILE")
      ->check(given);
  cli->add_option("--scene", o.scene, "First scene (default Menu); a name ending in .json is a scene file")
      ->type_name("NAME")
      ->check(given);
  const std::string levels = "a level number from 1 to " + std::to_string(lastGameLevel());
  CLI::Option* level =
      cli->add_option("--level", o.level, "Start at level N (1.." + std::to_string(lastGameLevel()) + ")")
          ->type_name("N")
          ->check(needs("needs " + levels,
                        [](const std::string& text) { return wholeNumber<int>(text, 1, lastGameLevel()); }));
  cli->add_flag("--autoplay", o.autoplay, "The bot plays, through the same input path as a player");
  cli->add_option_function<std::string>(
         "--bot-skill", [&o](const std::string& name) { o.botSkill = *botSkillNamed(name); },
         "How well the bot plays: strong (default), casual or novice")
      ->type_name(botSkillNames())
      ->check(needs("needs strong, casual or novice",
                    [](const std::string& text) { return botSkillNamed(text).has_value(); }));
  cli->add_flag("--demo-report", o.demoReport, "One line per level; stop at game over or the end");
  cli->add_flag("--stats", o.stats, "Print frame-cost figures at the end");
  cli->add_flag("--verbose", o.verbose, "Print the game's info lines too, not only warnings and errors");
  cli->add_option("--screenshot", o.screenshot, "Write the last frame as PNG when the run ends")
      ->type_name("FILE")
      ->check(given);
  cli->add_option("--record", o.record, "Write the session as a replay, which --headless --script plays again")
      ->type_name("FILE")
      ->check(given);
  cli->add_option("--scoreboard", o.scoreboard, "Send every finished game with its replay to this scoreboard server")
      ->type_name("URL")
      ->check(needs("needs an http:// or https:// address", [](const std::string& text) {
        return text.starts_with("http://") || text.starts_with("https://");
      }));
  cli->add_option("--daily", o.daily, "Play the daily run of DATE (YYYY-MM-DD; default today, UTC)")
      ->type_name("[DATE]")
      ->expected(0, 1)
      ->default_str("")
      ->check(
          needs("needs a date, YYYY-MM-DD", [](const std::string& text) { return text.empty() || isDailyDate(text); }))
      ->excludes(level);
  cli->add_option("--watch", o.watch,
                  "Watch a run: a replay file, an address that serves one, or best[:N], your kept games best first")
      ->type_name("FILE|URL|best[:N]")
      ->check(given);
  cli->add_option("--assets", o.assetsDir, "Another assets folder")->type_name("DIR")->check(given);
  return cli;
}

}  // namespace

std::string usageText() {
  Options unused;
  return declareFlags(unused)->help();
}

ParsedCommandLine parseCommandLine(int argc, const char* const* argv) {
  ParsedCommandLine out;
  // Nothing to read, so every flag keeps its default. Setting the parser up is most of
  // the work, and on a phone's first visit of the page (no flags) a good part of the start.
  if (argc <= 1) return out;
  auto cli = declareFlags(out.options);
  try {
    cli->parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    out.error = std::string("brickfall: ") + e.what() + " (see --help)";
  }
  return out;
}

std::optional<Options> optionsToRun(int argc, const char* const* argv, int& exitStatus) {
  const ParsedCommandLine parsed = parseCommandLine(argc, argv);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "%s\n", parsed.error.c_str());
    exitStatus = 2;
    return std::nullopt;
  }
  if (parsed.options.help) {
    std::fputs(usageText().c_str(), stdout);
    exitStatus = 0;
    return std::nullopt;
  }
  return parsed.options;
}
