/*
 * Tells from scene names when a game begins and ends, and carries the shared game state from one
 * game to the next as text. carriedGameState writes the state out as lines, and takeUpGameState
 * reads one line back, already split into words. Both walk the same tables of names and DataHolder
 * fields, so a field added to a table is written and read alike. Each value is checked before it
 * is stored, so a refused line leaves the state as it was.
 */
#include "game/finished_game.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "play/obstacle.h"
#include "services/interstitial.h"
#include "state/data_holder.h"

bool isFinishingScene(const std::string& scene) { return scene == "GameOver" || scene == "GameFinished"; }

std::optional<std::int64_t> finishedGameScore(const engine::Engine& engine) {
  if (!isFinishingScene(engine.currentScene())) return std::nullopt;
  return DataHolder::getInstance().totalScore;
}

std::int64_t gameScore() { return DataHolder::getInstance().totalScore; }

// Coming from "LevelUp" or "Continue", or reloading "SampleScene" itself, goes on with the same
// game; any other scene before "SampleScene" begins one.
bool startsGame(const std::string& from, const std::string& to) {
  return to == "SampleScene" && from != "SampleScene" && from != "Continue" && from != "LevelUp";
}

namespace {

// Far beyond any session's lives or score, and far from overflowing what holds them.
constexpr std::int64_t kMostCarriedLives = 1 << 30;
constexpr std::int64_t kMostCarriedScore = std::int64_t{1} << 53;

// A float written so that it reads back as the very same float.
std::string exactFloat(float value) {
  // Nine significant digits are enough to tell any two floats apart. The longest results, such as
  // -1.17549435e-38, take 15 characters, well within the buffer.
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  return text;
}

// The whole text must be the number: "12x", " 12", "+12" and an empty text give none, as does a
// value too large for 64 bits. Both bounds are allowed values.
std::optional<std::int64_t> wholeIn(const std::string& text, std::int64_t least, std::int64_t most) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < least || value > most) return std::nullopt;
  return value;
}

// An empty text needs its own test, since strtod then stops at the start, which is also the end.
// "nan" and "inf" parse but are refused, and the limit of a million keeps the narrowing to float
// in range.
std::optional<float> finiteFloat(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value) || std::fabs(value) > 1e6)
    return std::nullopt;
  return static_cast<float>(value);
}

struct CarriedFlag {
  const char* name;
  bool DataHolder::*field;
};
// The signals the playing scene's set-up does not clear (an end screen may leave one
// raised: an interlude's, say, whose load comes after the game has begun again).
constexpr CarriedFlag kCarriedFlags[] = {{"nextlevel", &DataHolder::nextlevel},
                                         {"nextlevel2", &DataHolder::nextlevel2},
                                         {"continueLevel", &DataHolder::continueLevel},
                                         {"afterContinue", &DataHolder::afterContinue},
                                         {"isGameOver", &DataHolder::isGameOver},
                                         {"scoreGuard", &DataHolder::scoreGuard},
                                         {"scoreReportGuard", &DataHolder::scoreReportGuard},
                                         {"interstitialGuard", &DataHolder::interstitialGuard},
                                         {"interstitialGuard2", &DataHolder::interstitialGuard2},
                                         {"adsGuard", &DataHolder::adsGuard}};

struct CarriedFloat {
  const char* name;
  float DataHolder::*field;
};
constexpr CarriedFloat kCarriedFloats[] = {{"leftX", &DataHolder::leftX}, {"rightX", &DataHolder::rightX}};

}  // namespace

// Each line must split at its spaces into words that takeUpGameState accepts, so a change of
// format here needs the same change there.
std::vector<std::string> carriedGameState() {
  const DataHolder& data = DataHolder::getInstance();
  std::vector<std::string> lines = {"lives " + std::to_string(data.lives),
                                    "totalScore " + std::to_string(data.totalScore)};
  for (const CarriedFlag& flag : kCarriedFlags)
    lines.push_back(std::string(flag.name) + (data.*flag.field ? " 1" : " 0"));
  for (const CarriedFloat& number : kCarriedFloats)
    lines.push_back(std::string(number.name) + " " + exactFloat(data.*number.field));
  lines.push_back("forceAddToBall " + exactFloat(data.forceAddToBall.x) + " " + exactFloat(data.forceAddToBall.y));
  return lines;
}

// Returns an empty string on success. The first word picks the field and the rest are its values,
// whose number must match exactly.
std::string takeUpGameState(engine::Engine& engine, const std::vector<std::string>& words) {
  DataHolder& data = DataHolder::getInstance();
  const std::string name = words.empty() ? "" : words[0];
  // The name is not counted; with no words at all the count stays 0 instead of wrapping round.
  const std::size_t values = words.size() - (words.empty() ? 0 : 1);
  if (name == "lives" || name == "totalScore") {
    const bool lives = name == "lives";
    const auto value =
        values == 1 ? wholeIn(words[1], lives ? 1 : 0, lives ? kMostCarriedLives : kMostCarriedScore) : std::nullopt;
    // Lives start at 1, while a score may be 0 but must be a multiple of kBrickScore.
    if (!value || (!lives && *value % kBrickScore != 0))
      return lives ? "game lives takes a whole number from 1 to " + std::to_string(kMostCarriedLives)
                   : "game totalScore takes a whole number of bricks' points from 0 to " +
                         std::to_string(kMostCarriedScore);
    if (lives)
      data.lives = static_cast<std::int32_t>(*value);
    else
      data.totalScore = *value;
    return {};
  }
  for (const CarriedFlag& flag : kCarriedFlags) {
    if (name != flag.name) continue;
    if (values != 1 || (words[1] != "0" && words[1] != "1")) return "game " + name + " takes 0 or 1";
    // Stored before the test below, which reads the new value: "adsGuard 0" calls
    // adSetUpCarriedOver, "adsGuard 1" does not.
    data.*flag.field = words[1] == "1";
    // The client was started and the interstitial made by an earlier game's set-up.
    if (flag.field == &DataHolder::adsGuard && !data.adsGuard) adSetUpCarriedOver(engine);
    return {};
  }
  for (const CarriedFloat& number : kCarriedFloats) {
    if (name != number.name) continue;
    const auto value = values == 1 ? finiteFloat(words[1]) : std::nullopt;
    if (!value) return "game " + name + " takes a number of world units";
    data.*number.field = *value;
    return {};
  }
  if (name == "forceAddToBall") {
    // Both parts are parsed before either is stored, so a bad Y does not leave a new X behind.
    const auto x = values == 2 ? finiteFloat(words[1]) : std::nullopt;
    const auto y = values == 2 ? finiteFloat(words[2]) : std::nullopt;
    if (!x || !y) return "game forceAddToBall takes a direction X Y";
    data.forceAddToBall = {*x, *y};
    return {};
  }
  // An empty list of words ends here too, with an empty name.
  return "game has no carried state \"" + name + "\"";
}
