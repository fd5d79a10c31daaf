// The daily run: one game a day that every player plays on the same seed, so they all
// meet the same lotteries and drops in the same order. The seed is a function of the
// UTC date alone (dailySeed); the game and the scoreboard server both take it from here.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The seed of the daily run of `date` (YYYY-MM-DD): the 64-bit FNV-1a hash of the text
// "brickfall daily " followed by the date, e.g. "brickfall daily 2026-12-25".
std::uint64_t dailySeed(std::string_view date);

// Whether `text` is a calendar date written YYYY-MM-DD (years 2000 to 9999).
bool isDailyDate(std::string_view text);
// The UTC date of `when`, YYYY-MM-DD.
std::string utcDate(std::time_t when);
// The Unix time of `date`'s midnight UTC; none for a text that is not a date.
std::optional<std::time_t> utcMidnight(std::string_view date);

// The local board of `date`'s daily run (one per date, in the same store as the others).
std::string dailyBoardId(const std::string& date);

// The short text the end screens share: "Brickfall daily 2026-12-25: level 7, 9 450 points".
std::string dailyShareText(const std::string& date, int level, std::int64_t score);

// What the app tells the game about days: which date is today, and what to do when a
// daily game begins (the session's random numbers start again from the day's seed, and
// its recording starts again with the game, so that its replay is that game alone).
struct DailyCalendar {
  std::string today;  // YYYY-MM-DD
  std::function<void(const std::string& date)> begin;
};

// The daily game being played, if one is: set when it starts, cleared when a game that
// is not one starts. Class-level, like the level counters.
struct DailyRun {
  static std::string date;    // empty: the game being played is not a daily run
  static int level;           // the level the last daily game ended on
  static std::uint64_t seed;  // the seed it was played on (the app sets it)
  static bool playing() { return !date.empty(); }
};

// The text a share goes to: the clipboard on a desktop, the system's share sheet on a phone.
struct ShareTarget {
  std::function<void(const std::string& text)> share;
};
