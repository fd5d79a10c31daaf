/*
 * Turns a date into what a daily run needs: its seed, its board's id and its share text. It also
 * checks dates and converts them to and from Unix time. The parsing helpers check nothing
 * themselves, so isDailyDate tests length, dashes and digits before number() runs, and utcMidnight
 * calls isDailyDate first.
 */
#include "state/daily_run.h"

#include <cstdio>

std::string DailyRun::date;
int DailyRun::level = 1;
std::uint64_t DailyRun::seed = 0;

std::uint64_t dailySeed(std::string_view date) {
  std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a's offset basis and prime
  auto add = [&hash](std::string_view text) {
    for (const char c : text) {
      // The cast keeps a byte above 127 from being sign-extended into the hash's upper bits.
      hash ^= static_cast<unsigned char>(c);
      hash *= 0x100000001b3ull;
    }
  };
  add("brickfall daily ");
  add(date);
  return hash;
}

namespace {
bool digits(std::string_view text) {
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}
int number(std::string_view text) {
  int value = 0;
  for (const char c : text) value = value * 10 + (c - '0');
  return value;
}
bool leapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days from 1970-01-01 to the civil date (Howard Hinnant's days_from_civil).
long long daysFromCivil(int year, int month, int day) {
  // Years are counted from March, which puts the leap day last: 2026-01-01 falls in year 2025 with
  // month index 10.
  year -= month <= 2;
  // Plain division suits only years from 0 up; isDailyDate has already required 2000 or later.
  const int era = year / 400;
  const int yoe = year - era * 400;
  // The day within that year, from 0: 25 December has month index 9, so 1379 / 5 = 275, plus 24
  // gives 299.
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years hold 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  return static_cast<long long>(era) * 146097 + doe - 719468;
}
}  // namespace

bool isDailyDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  const std::string_view y = text.substr(0, 4), m = text.substr(5, 2), d = text.substr(8, 2);
  if (!digits(y) || !digits(m) || !digits(d)) return false;
  const int year = number(y), month = number(m), day = number(d);
  if (year < 2000 || month < 1 || month > 12 || day < 1) return false;
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2028-02-29 passes, 2026-02-29 does not.
  return day <= kDays[month - 1] + (month == 2 && leapYear(year) ? 1 : 0);
}

std::string utcDate(std::time_t when) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
  return text;
}

std::optional<std::time_t> utcMidnight(std::string_view date) {
  if (!isDailyDate(date)) return std::nullopt;
  return static_cast<std::time_t>(
      daysFromCivil(number(date.substr(0, 4)), number(date.substr(5, 2)), number(date.substr(8, 2))) * 86400);
}

std::string dailyBoardId(const std::string& date) { return "daily-" + date; }

std::string dailyShareText(const std::string& date, int level, std::int64_t score) {
  // Thousands apart by a space, as the score reads on the end screens.
  std::string digitsText = std::to_string(score), grouped;
  for (std::size_t i = 0; i < digitsText.size(); ++i) {
    // A space goes in where the digits left are a multiple of three: in 9450 three are left at i =
    // 1, giving "9 450".
    if (i > 0 && (digitsText.size() - i) % 3 == 0) grouped += ' ';
    grouped += digitsText[i];
  }
  return "Brickfall daily " + date + ": level " + std::to_string(level) + ", " + grouped + " points";
}
