// The command line of brickfall. Every flag is documented in the README; a bad flag
// or value is one line naming it and exit status 2.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bot/bot_skill.h"

struct Options {
  bool headless = false;
  std::string script;  // a file, or "-" for standard input
  std::string trace;   // a file, or "-" for standard output
  bool traceFrames = false;
  std::optional<std::uint64_t> seed;
  double frameDt = 1.0 / 60.0;
  std::optional<long long> maxFrames;
  std::string prefs;
  std::string scene = "Menu";
  std::string screenshot;
  std::optional<int> level;
  bool autoplay = false;
  BotSkill botSkill = BotSkill::Strong;
  bool demoReport = false;
  bool stats = false;    // print frame-cost figures at the end (benchmarks)
  bool verbose = false;  // info lines on the console too
  bool help = false;
  std::string record;      // write the session's replay here at the end
  std::string scoreboard;  // the online scoreboard's address; empty: the config's, if any
  std::string assetsDir;   // main() finds it beside the executable when the flag is not given
  // --daily [DATE]: the run starts that date's daily game (an empty text: today's, UTC).
  std::optional<std::string> daily;
  std::string watch;  // a replay file or address to watch
  // The date the run takes for today; empty: the clock's (UTC). Tests set it.
  std::string today;
};

struct ParsedCommandLine {
  Options options;
  std::string error;  // empty when the line is good
};

ParsedCommandLine parseCommandLine(int argc, const char* const* argv);
std::string usageText();
// The options to run with, or none when the program ends at once with `exitStatus`: 2
// after printing what is wrong with the line, 0 after printing the usage for --help.
std::optional<Options> optionsToRun(int argc, const char* const* argv, int& exitStatus);
