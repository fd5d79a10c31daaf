// The sound files as the game's mixer reads them: each decodes, is short and clean,
// and the levels leave room in the mix for the busiest moment of play.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

std::string soundPath(const std::string& name) {
  return std::string(BRICKFALL_ASSETS_DIR) + "/sounds/" + name + ".wav";
}

struct Decoded {
  SDL_AudioSpec format{};
  std::vector<double> samples;  // fractions of full scale
};

// Decoded by SDL, as the mixer decodes it; no samples when it cannot be.
Decoded decode(const std::string& name) {
  Decoded out;
  Uint8* buffer = nullptr;
  Uint32 bytes = 0;
  if (!SDL_LoadWAV(soundPath(name).c_str(), &out.format, &buffer, &bytes)) return out;
  if (out.format.format == AUDIO_S16SYS && out.format.channels == 1) {
    const auto* samples = reinterpret_cast<const std::int16_t*>(buffer);
    for (Uint32 i = 0; i < bytes / 2; ++i) out.samples.push_back(samples[i] / 32768.0);
  }
  SDL_FreeWAV(buffer);
  return out;
}

double peakOf(const std::string& name) {
  double peak = 0;
  for (double s : decode(name).samples) peak = std::max(peak, std::abs(s));
  return peak;
}

// The volume of the audio source the break sound plays on, as the playing scene sets it.
double breakSourceVolume() {
  std::ifstream in(std::string(BRICKFALL_ASSETS_DIR) + "/scenes/SampleScene.json");
  const nlohmann::json scene = nlohmann::json::parse(in);
  for (const nlohmann::json& o : scene["objects"])
    if (o.contains("audio")) return o["audio"].value("volume", 1.0);
  return 1.0;
}

}  // namespace

// Every sound in the folder, a new one too.
TEST(SoundFiles, DecodeShortAndClean) {
  std::vector<std::string> names;
  for (const auto& file : std::filesystem::directory_iterator(std::string(BRICKFALL_ASSETS_DIR) + "/sounds"))
    if (file.path().extension() == ".wav") names.push_back(file.path().stem().string());
  ASSERT_GE(names.size(), 10u) << "the game's ten sounds at least";
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const Decoded sound = decode(name);
    ASSERT_FALSE(sound.samples.empty()) << SDL_GetError();
    const double seconds = static_cast<double>(sound.samples.size()) / sound.format.freq;
    EXPECT_LE(seconds, 2.0) << "too long for an effect";
    EXPECT_EQ(sound.samples.front(), 0.0) << "starts with a click";
    EXPECT_LT(std::abs(sound.samples.back()), 1e-3) << "ends with a click";
    double sum = 0;
    for (double s : sound.samples) sum += s;
    EXPECT_LT(std::abs(sum / static_cast<double>(sound.samples.size())), 1e-3) << "an offset thumps at its ends";
    EXPECT_GT(peakOf(name), 0.05) << "too quiet to hear";
  }
}

// The mixer adds its channels and clips what goes over; whatever the timing, these stay
// under full scale.
TEST(SoundFiles, LeaveRoomInTheMixForTheBusiestMoment) {
  // A fire-ball blast: five break sounds started together...
  const double blast = 5 * breakSourceVolume() * peakOf("break_sound");
  // ... as the ball meets a wall and the paddle and a power-up is caught,
  EXPECT_LT(blast + peakOf("wall_hit") + peakOf("paddle_hit") + std::max(peakOf("item_good"), peakOf("item_bad")), 1.0);
  // ... or the blast that ends a level or the game, with the jingle that follows.
  for (const char* jingle : {"level_cleared", "game_over", "game_finished"}) EXPECT_LT(blast + peakOf(jingle), 1.0);
}
