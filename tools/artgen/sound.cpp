// The game's sound effects, synthesised from sine partials, pitch glides and filtered noise.
//
// The mix is set here, in each sound's peak level: the busiest moment of play, a fire-ball
// blast breaking five bricks in one step (five break sounds started together, at the
// sound source's volume of 0.8) while the ball meets a wall and the paddle and a power-up
// is caught, stays under full scale even if every peak fell on the same sample. The mixer
// adds its channels and clips what goes over, so that headroom is what keeps a busy moment
// clean. Every sound starts and ends at silence, with no offset, so none clicks.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "artgen.h"

namespace artgen {
namespace {

// Every partial and crack of these sounds lies below 11 kHz, so half the CD rate loses nothing.
constexpr int kSampleRate = 22050;
constexpr float kTwoPi = 2 * std::numbers::pi_v<float>;
constexpr float kAttackSeconds = 0.0012f;
// The tail is faded out over this share of the sound, on a raised cosine, so what is
// still ringing dies away rather than stopping.
constexpr float kReleaseShare = 0.2f;

// Seeded noise, so every sound comes out the same on every run.
class XorShift32 {
 public:
  explicit XorShift32(std::uint32_t seed) : state_(seed) {}
  // Uniform in [-1, 1).
  float next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<float>(state_) / 2147483648.0f - 1;
  }

 private:
  std::uint32_t state_;
};

// One-pole filter coefficient for a cutoff frequency.
float onePole(float cutoffHz) { return 1 - std::exp(-kTwoPi * cutoffHz / kSampleRate); }

float secondsAt(std::size_t i) { return static_cast<float>(i) / kSampleRate; }

std::vector<float> silence(float seconds) {
  return std::vector<float>(static_cast<std::size_t>(kSampleRate * seconds));
}

// A decaying partial: `ratio` times the voice's pitch, its own level and decay.
struct Partial {
  float ratio;
  float amplitude;
  float decaySeconds;
};

// A struck or plucked note added into `out` from `startSeconds`: partials over a
// fundamental that glides exponentially from `glideFrom` times `frequencyHz` to it.
struct Note {
  float startSeconds = 0;
  float frequencyHz = 440;
  float glideFrom = 1;
  float glideSeconds = 0.01f;
  float level = 1;
  float vibratoHz = 0;
  float vibratoDepth = 0;  // fraction of the frequency
};

void addNote(std::vector<float>& out, const Note& note, const std::vector<Partial>& partials) {
  const auto first = static_cast<std::size_t>(note.startSeconds * kSampleRate);
  float phase = 0;
  for (std::size_t i = first; i < out.size(); ++i) {
    const float t = secondsAt(i - first);
    const float glide = 1 + (note.glideFrom - 1) * std::exp(-t / note.glideSeconds);
    const float vibrato = 1 + note.vibratoDepth * std::sin(kTwoPi * note.vibratoHz * t);
    phase += kTwoPi * note.frequencyHz * glide * vibrato / kSampleRate;
    const float attack = std::min(t / kAttackSeconds, 1.0f);
    float sample = 0;
    for (const Partial& p : partials) sample += p.amplitude * std::exp(-t / p.decaySeconds) * std::sin(p.ratio * phase);
    out[i] += note.level * attack * sample;
  }
}

// Band-limited noise decaying from `startSeconds`: the crack of a hit.
void addNoise(std::vector<float>& out, std::uint32_t seed, float lowHz, float highHz, float level, float decaySeconds,
              float startSeconds = 0) {
  XorShift32 noise(seed);
  const float lowCut = onePole(lowHz);
  const float highCut = onePole(highHz);
  float rumble = 0;
  float smoothed = 0;
  const auto first = static_cast<std::size_t>(startSeconds * kSampleRate);
  for (std::size_t i = first; i < out.size(); ++i) {
    const float white = noise.next();
    rumble += lowCut * (white - rumble);
    smoothed += highCut * ((white - rumble) - smoothed);
    out[i] += level * std::exp(-secondsAt(i - first) / decaySeconds) * smoothed;
  }
}

// Takes out any offset, fades both ends to exact silence and scales the peak to `peakDbfs`.
void finish(std::vector<float>& samples, float peakDbfs) {
  double sum = 0;
  for (float s : samples) sum += s;
  const auto offset = static_cast<float>(sum / static_cast<double>(samples.size()));
  for (float& s : samples) s -= offset;
  const std::size_t attack = static_cast<std::size_t>(kSampleRate * kAttackSeconds);
  const auto release = static_cast<std::size_t>(static_cast<float>(samples.size()) * kReleaseShare);
  for (std::size_t i = 0; i < attack; ++i) samples[i] *= static_cast<float>(i) / static_cast<float>(attack);
  for (std::size_t i = 0; i < release; ++i) {
    const float left = static_cast<float>(i) / static_cast<float>(release);  // 0 at the last sample
    samples[samples.size() - 1 - i] *= 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * left);
  }
  float peak = 0;
  for (float s : samples) peak = std::max(peak, std::abs(s));
  const float gain = std::pow(10.0f, peakDbfs / 20) / peak;
  for (float& s : samples) s *= gain;
}

// Equal-tempered pitch of a note counted in semitones from A4.
float pitch(int semitonesFromA4) { return 440.0f * std::pow(2.0f, static_cast<float>(semitonesFromA4) / 12); }
constexpr int kC4 = -9, kEb4 = -6, kG4 = -2, kC5 = 3, kE5 = 7, kG5 = 10, kC6 = 15, kE6 = 19, kG6 = 22, kB6 = 26;

// Struck glass: inharmonic partials (non-integer ratios are what make it glass rather than
// a tone) over a short crack.
std::vector<float> breakSound() {
  auto out = silence(0.15f);
  addNote(out, {.frequencyHz = 1870},
          {{1.0f, 1.0f, 0.042f},
           {2645.0f / 1870, 0.7f, 0.030f},
           {3310.0f / 1870, 0.5f, 0.022f},
           {3965.0f / 1870, 0.35f, 0.015f}});
  addNoise(out, 0x2545F491u, 1500, 9000, 0.9f, 0.0035f);
  finish(out, -16.0f);
  return out;
}

// A soft, rubbery bump that drops a little in pitch, low enough to sit under the breaks.
std::vector<float> paddleHit() {
  auto out = silence(0.12f);
  addNote(out, {.frequencyHz = pitch(kG4), .glideFrom = 1.5f, .glideSeconds = 0.012f},
          {{1, 1.0f, 0.040f}, {2, 0.3f, 0.018f}, {3, 0.1f, 0.010f}});
  addNoise(out, 0x9E3779B9u, 200, 2500, 0.25f, 0.003f);
  finish(out, -20.0f);
  return out;
}

// A dry wooden tick: quiet, since walls are met all the time.
std::vector<float> wallHit() {
  auto out = silence(0.06f);
  addNote(out, {.frequencyHz = 1250, .glideFrom = 1.15f, .glideSeconds = 0.004f},
          {{1, 1.0f, 0.011f}, {2.08f, 0.4f, 0.006f}});
  addNoise(out, 0x7F4A7C15u, 2000, 7000, 0.35f, 0.0018f);
  finish(out, -22.0f);
  return out;
}

// A rising, bright three-note sparkle: something good was caught.
std::vector<float> itemGood() {
  auto out = silence(0.36f);
  const std::vector<Partial> bell{{1, 1.0f, 0.11f}, {2, 0.25f, 0.05f}, {3, 0.08f, 0.03f}};
  const int notes[] = {kC6, kE6, kG6};
  for (int i = 0; i < 3; ++i)
    addNote(out, {.startSeconds = 0.055f * static_cast<float>(i), .frequencyHz = pitch(notes[i])}, bell);
  addNote(out, {.startSeconds = 0.165f, .frequencyHz = pitch(kB6), .level = 0.35f}, bell);
  finish(out, -19.0f);
  return out;
}

// A sour, falling buzz: two detuned reedy tones sliding down a fifth.
std::vector<float> itemBad() {
  auto out = silence(0.4f);
  const std::vector<Partial> reed{
      {1, 1.0f, 0.16f}, {2, 0.5f, 0.12f}, {3, 0.33f, 0.10f}, {4, 0.2f, 0.08f}, {5, 0.12f, 0.06f}};
  for (const float detune : {1.0f, 1.012f})
    addNote(out,
            {.frequencyHz = 165 * detune,
             .glideFrom = 1.5f,
             .glideSeconds = 0.12f,
             .level = 0.5f,
             .vibratoHz = 11,
             .vibratoDepth = 0.015f},
            reed);
  finish(out, -19.0f);
  return out;
}

// A long falling whistle with a soft thud under it: the ball is gone.
std::vector<float> ballLost() {
  auto out = silence(0.55f);
  addNote(out, {.frequencyHz = 110, .glideFrom = 8.0f, .glideSeconds = 0.16f}, {{1, 1.0f, 0.22f}, {2, 0.15f, 0.12f}});
  addNote(out, {.startSeconds = 0.28f, .frequencyHz = 60, .glideFrom = 1.6f, .glideSeconds = 0.03f, .level = 0.6f},
          {{1, 1.0f, 0.08f}});
  finish(out, -14.0f);
  return out;
}

const std::vector<Partial> kChime{{1, 1.0f, 0.32f}, {2, 0.35f, 0.16f}, {3, 0.12f, 0.08f}, {4.2f, 0.04f, 0.03f}};

// A rising major arpeggio that rings out: the level is cleared.
std::vector<float> levelCleared() {
  auto out = silence(0.95f);
  const int notes[] = {kC5, kE5, kG5, kC6};
  for (int i = 0; i < 4; ++i)
    addNote(out, {.startSeconds = 0.09f * static_cast<float>(i), .frequencyHz = pitch(notes[i])}, kChime);
  addNote(out, {.startSeconds = 0.27f, .frequencyHz = pitch(kE6), .level = 0.3f}, kChime);
  finish(out, -12.0f);
  return out;
}

// A slow, falling minor phrase ending on a low, wavering note: the game is over.
std::vector<float> gameOver() {
  auto out = silence(1.5f);
  const std::vector<Partial> mellow{{1, 1.0f, 0.45f}, {2, 0.2f, 0.2f}, {3, 0.05f, 0.1f}};
  const int notes[] = {kG4, kEb4, kC4};
  for (int i = 0; i < 3; ++i)
    addNote(out, {.startSeconds = 0.24f * static_cast<float>(i), .frequencyHz = pitch(notes[i])}, mellow);
  addNote(out, {.startSeconds = 0.72f, .frequencyHz = pitch(kC4) / 2, .vibratoHz = 5, .vibratoDepth = 0.006f},
          {{1, 1.0f, 0.5f}, {2, 0.3f, 0.3f}, {3, 0.1f, 0.15f}});
  finish(out, -12.0f);
  return out;
}

// A fanfare: a quick rising run into a held major chord with a sparkle on top.
std::vector<float> gameFinished() {
  auto out = silence(1.6f);
  const int run[] = {kC5, kE5, kG5};
  for (int i = 0; i < 3; ++i)
    addNote(out, {.startSeconds = 0.11f * static_cast<float>(i), .frequencyHz = pitch(run[i])}, kChime);
  const std::vector<Partial> held{{1, 1.0f, 0.6f}, {2, 0.3f, 0.3f}, {3, 0.1f, 0.15f}};
  for (const int note : {kC6, kE6, kG6})
    addNote(out, {.startSeconds = 0.33f, .frequencyHz = pitch(note), .level = 0.6f}, held);
  for (int i = 0; i < 4; ++i)
    addNote(out,
            {.startSeconds = 0.45f + 0.07f * static_cast<float>(i),
             .frequencyHz = pitch(kC6 + 12 + 4 * (i % 2)),
             .level = 0.2f},
            {{1, 1.0f, 0.06f}});
  finish(out, -12.0f);
  return out;
}

// A short, soft click that falls a little: a button was pressed.
std::vector<float> buttonPress() {
  auto out = silence(0.045f);
  addNote(out, {.frequencyHz = 950, .glideFrom = 1.6f, .glideSeconds = 0.006f}, {{1, 1.0f, 0.009f}, {2, 0.2f, 0.004f}});
  addNoise(out, 0x1B873593u, 1500, 6000, 0.2f, 0.0012f);
  finish(out, -18.0f);
  return out;
}

}  // namespace

std::vector<Sound> makeSounds() {
  return {
      {"break_sound", breakSound()},     {"paddle_hit", paddleHit()}, {"wall_hit", wallHit()},
      {"item_good", itemGood()},         {"item_bad", itemBad()},     {"ball_lost", ballLost()},
      {"level_cleared", levelCleared()}, {"game_over", gameOver()},   {"game_finished", gameFinished()},
      {"button_press", buttonPress()},
  };
}

namespace {

// IMA ADPCM: four bits a sample, which keeps the game's download small (the web version
// fetches every sound before its first frame). Blocks of 256 bytes each begin with the
// exact sample and the step, so an error never carries past its block.
constexpr std::uint32_t kBlockBytes = 256;
constexpr std::uint32_t kSamplesPerBlock = (kBlockBytes - 4) * 2 + 1;
constexpr std::array<int, 16> kIndexChange{-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
constexpr std::array<int, 89> kSteps{
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

struct Encoded {
  std::vector<std::uint8_t> blocks;
  std::vector<std::int16_t> decoded;  // what a player hears: the samples as the decoder rebuilds them
};

std::int16_t toSample(float s) { return static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767)); }

Encoded encode(const std::vector<float>& samples) {
  Encoded out;
  int predictor = 0;
  int index = 0;
  // The last block is filled up with silence; the file's sample count says where the sound ends.
  const std::size_t blocks = (samples.size() + kSamplesPerBlock - 1) / kSamplesPerBlock;
  for (std::size_t block = 0; block < blocks; ++block) {
    const auto sampleAt = [&](std::size_t i) {
      const std::size_t at = block * kSamplesPerBlock + i;
      return at < samples.size() ? toSample(samples[at]) : std::int16_t{0};
    };
    predictor = sampleAt(0);
    out.blocks.push_back(static_cast<std::uint8_t>(predictor & 0xFF));
    out.blocks.push_back(static_cast<std::uint8_t>((predictor >> 8) & 0xFF));
    out.blocks.push_back(static_cast<std::uint8_t>(index));
    out.blocks.push_back(0);
    out.decoded.push_back(static_cast<std::int16_t>(predictor));
    for (std::size_t i = 1; i < kSamplesPerBlock; ++i) {
      int step = kSteps[static_cast<std::size_t>(index)];
      int difference = sampleAt(i) - predictor;
      int nibble = 0;
      if (difference < 0) {
        nibble = 8;
        difference = -difference;
      }
      int change = step >> 3;
      for (int bit = 4; bit > 0; bit >>= 1, step >>= 1) {
        if (difference < step) continue;
        nibble |= bit;
        difference -= step;
        change += step;
      }
      predictor = std::clamp(predictor + ((nibble & 8) ? -change : change), -32768, 32767);
      index = std::clamp(index + kIndexChange[static_cast<std::size_t>(nibble)], 0, 88);
      out.decoded.push_back(static_cast<std::int16_t>(predictor));
      if (i % 2 == 1)
        out.blocks.push_back(static_cast<std::uint8_t>(nibble));
      else
        out.blocks.back() |= static_cast<std::uint8_t>(nibble << 4);
    }
  }
  out.decoded.resize(samples.size());
  return out;
}

}  // namespace

void writeWav(const std::vector<float>& samples, const std::filesystem::path& path) {
  const Encoded encoded = encode(samples);
  std::ofstream out(path, std::ios::binary);
  const auto put = [&out](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  const auto dataBytes = static_cast<std::uint32_t>(encoded.blocks.size());
  out.write("RIFF", 4);
  put(4 + (8 + 20) + (8 + 4) + (8 + dataBytes), 4);
  out.write("WAVEfmt ", 8);
  put(20, 4);    // size of the format chunk
  put(0x11, 2);  // IMA ADPCM
  put(1, 2);     // mono
  put(kSampleRate, 4);
  put(kSampleRate * kBlockBytes / kSamplesPerBlock, 4);
  put(kBlockBytes, 2);
  put(4, 2);  // bits a sample
  put(2, 2);  // the extra format bytes that follow
  put(kSamplesPerBlock, 2);
  out.write("fact", 4);
  put(4, 4);
  put(static_cast<std::uint32_t>(samples.size()), 4);
  out.write("data", 4);
  put(dataBytes, 4);
  out.write(reinterpret_cast<const char*>(encoded.blocks.data()), static_cast<std::streamsize>(dataBytes));
  if (!out) throw std::runtime_error(path.string() + ": could not write the sound");
}

SoundFacts factsOf(const std::vector<float>& samples) {
  int peak = 0;
  for (std::int16_t value : encode(samples).decoded) peak = std::max(peak, std::abs(static_cast<int>(value)));
  return {static_cast<double>(samples.size()) / kSampleRate, 20 * std::log10(peak / 32768.0)};
}

}  // namespace artgen
