#include "app/carried_state.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <optional>

#include "game/finished_game.h"

namespace {

using Ad = ads::HouseAdClient::Carried::Ad;

// Far beyond any session, small enough to be taken up at once (a generator skips its draws
// one by one).
constexpr std::uint64_t kMostCounted = 100'000'000;
constexpr double kMostGameSeconds = 1e9;
constexpr std::array<const char*, 4> kAdStates = {"none", "idle", "loading", "loaded"};

// A text that reads back as exactly `value`.
std::string exact(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::optional<std::uint64_t> counted(const std::string& text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > kMostCounted) return std::nullopt;
  return value;
}

std::optional<double> within(const std::string& text, double least, double most) {
  const auto value = engine::headless::scriptNumber(text);
  if (!value || *value < least || *value > most) return std::nullopt;
  return value;
}

std::string adLine(const ads::HouseAdClient::Carried& ad) {
  std::vector<std::string> words = {"ad", kAdStates[static_cast<std::size_t>(ad.ad)]};
  if (ad.ad == Ad::Loading) words.insert(words.end(), {exact(ad.loadDue), ad.loadFills ? "filled" : "empty"});
  words.insert(words.end(), {"draws", std::to_string(ad.draws), "shows", std::to_string(ad.shows), "fill",
                             exact(ad.fillProbability), "latency", exact(ad.latencySeconds)});
  std::string line;
  for (const std::string& word : words) line.append(line.empty() ? "" : " ").append(word);
  return line;
}

// `ad STATE [DUE filled|empty] draws N shows N fill P latency S`
std::string readAd(const std::vector<std::string>& a, ads::HouseAdClient::Carried& ad) {
  const char* const form = "ad takes none|idle|loaded|loading DUE filled|empty, then draws N shows N fill P latency S";
  std::size_t at = 1;
  std::size_t state = 0;
  while (state < kAdStates.size() && a[at] != kAdStates[state]) ++state;
  if (state == kAdStates.size()) return form;
  ad.ad = static_cast<Ad>(state);
  ++at;
  if (ad.ad == Ad::Loading) {
    const auto due = a.size() > at + 1 ? within(a[at], 0.0, kMostGameSeconds) : std::nullopt;
    if (!due || (a[at + 1] != "filled" && a[at + 1] != "empty")) return form;
    ad.loadDue = *due;
    ad.loadFills = a[at + 1] == "filled";
    at += 2;
  }
  if (a.size() != at + 8 || a[at] != "draws" || a[at + 2] != "shows" || a[at + 4] != "fill" || a[at + 6] != "latency")
    return form;
  const auto draws = counted(a[at + 1]), shows = counted(a[at + 3]);
  const auto fill = within(a[at + 5], 0.0, 1.0), latency = within(a[at + 7], 0.0, 3600.0);
  if (!draws || !shows || !fill || !latency) return form;
  ad.draws = *draws;
  ad.shows = *shows;
  ad.fillProbability = *fill;
  ad.latencySeconds = *latency;
  return {};
}

}  // namespace

std::vector<std::string> carriedState(engine::Engine& engine, const ads::HouseAdClient& ads) {
  std::vector<std::string> lines = {"clock " + exact(engine.time()) + " " + exact(engine.stepCarry()),
                                    "generators " + std::to_string(engine.generatorsMade()), adLine(ads.carried())};
  for (const std::string& words : carriedGameState()) lines.push_back("game " + words);
  // Last, so that a replay numbers its tasks from here whatever the lines before posted.
  lines.push_back("tasks " + std::to_string(engine.mainThread().gameTasksNumbered()));
  return lines;
}

bool takeUpCarriedState(const std::vector<engine::headless::ScriptLine>& lines, const std::string& source,
                        engine::Engine& engine, ads::HouseAdClient& ads, std::string& error) {
  for (const engine::headless::ScriptLine& line : lines) {
    const auto& a = line.args;
    const std::string& name = a[0];
    std::string problem;
    if (name == "clock") {
      const auto time = a.size() == 3 ? within(a[1], 0.0, kMostGameSeconds) : std::nullopt;
      const auto carry = a.size() == 3 ? within(a[2], 0.0, engine.config().fixedStep) : std::nullopt;
      if (time && carry)
        engine.resumeClock(*time, *carry);
      else
        problem = "clock takes the game time and the physics time not yet stepped, in seconds";
    } else if (name == "generators" || name == "tasks") {
      const auto count = a.size() == 2 ? counted(a[1]) : std::nullopt;
      if (!count)
        problem = name + " takes a whole number up to " + std::to_string(kMostCounted);
      else if (name == "generators")
        engine.resumeGenerators(*count);
      else
        engine.mainThread().resumeNumbering(*count);
    } else if (name == "ad") {
      ads::HouseAdClient::Carried ad;
      problem = readAd(a, ad);
      if (problem.empty()) ads.resume(ad);
    } else if (name == "game") {
      problem = takeUpGameState(engine, {a.begin() + 1, a.end()});
    } else {
      problem = "takes clock, generators, tasks, ad or game, not \"" + name + "\"";
    }
    if (!problem.empty()) {
      error = source + ":" + std::to_string(line.number) + ": carry " + problem;
      return false;
    }
  }
  return true;
}
