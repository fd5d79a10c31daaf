// The brick-break sound: a few inharmonic partials, like struck glass, over a short burst of
// filtered noise for the crack.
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

constexpr int kSampleRate = 44100;
constexpr float kDurationSeconds = 0.15f;
constexpr float kAttackSeconds = 0.0012f;
constexpr float kFadeOutSeconds = 0.001f;
constexpr float kPeakDbfs = -3.0f;
constexpr float kTwoPi = 2 * std::numbers::pi_v<float>;

// Seeded noise, so the sound comes out the same on every run.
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

struct Partial {
  float frequencyHz;
  float amplitude;
  float decaySeconds;
};

// Non-integer frequency ratios are what make it sound like glass rather than a tone.
constexpr std::array<Partial, 4> kPartials{
    {{1870, 1.0f, 0.042f}, {2645, 0.7f, 0.030f}, {3310, 0.5f, 0.022f}, {3965, 0.35f, 0.015f}}};
constexpr float kNoiseAmplitude = 0.9f;
constexpr float kNoiseDecaySeconds = 0.0035f;

std::vector<float> synthesize() {
  const int count = static_cast<int>(kSampleRate * kDurationSeconds);
  std::vector<float> samples(static_cast<std::size_t>(count));
  XorShift32 noise(0x2545F491u);
  // Band-limit the noise to the upper mids: no rumble, no hiss.
  const float lowCut = onePole(1500);
  const float highCut = onePole(9000);
  float rumble = 0;
  float smoothed = 0;
  for (int i = 0; i < count; ++i) {
    const float t = static_cast<float>(i) / kSampleRate;
    float tone = 0;
    for (const Partial& p : kPartials) {
      tone += p.amplitude * std::exp(-t / p.decaySeconds) * std::sin(kTwoPi * p.frequencyHz * t);
    }
    const float white = noise.next();
    rumble += lowCut * (white - rumble);
    smoothed += highCut * ((white - rumble) - smoothed);
    const float crack = kNoiseAmplitude * std::exp(-t / kNoiseDecaySeconds) * smoothed;
    const float attack = std::min(t / kAttackSeconds, 1.0f);
    samples[static_cast<std::size_t>(i)] = attack * (tone + crack);
  }
  // Fade the tail to exact silence so the sound never ends on a click.
  const int fade = static_cast<int>(kSampleRate * kFadeOutSeconds);
  for (int i = 0; i < fade; ++i) {
    samples[static_cast<std::size_t>(count - 1 - i)] *= static_cast<float>(i) / fade;
  }
  float peak = 0;
  for (float s : samples) peak = std::max(peak, std::abs(s));
  const float gain = std::pow(10.0f, kPeakDbfs / 20) / peak;
  for (float& s : samples) s *= gain;
  return samples;
}

}  // namespace

void writeBreakSound(const std::filesystem::path& path) {
  const std::vector<float> samples = synthesize();
  std::ofstream out(path, std::ios::binary);
  const auto put = [&out](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  constexpr std::uint32_t kChannels = 1;
  constexpr std::uint32_t kBytesPerSample = 2;
  const auto dataBytes = static_cast<std::uint32_t>(samples.size() * kBytesPerSample);
  out.write("RIFF", 4);
  put(36 + dataBytes, 4);
  out.write("WAVEfmt ", 8);
  put(16, 4);  // size of the PCM format chunk
  put(1, 2);   // integer PCM
  put(kChannels, 2);
  put(kSampleRate, 4);
  put(kSampleRate * kChannels * kBytesPerSample, 4);
  put(kChannels * kBytesPerSample, 2);
  put(8 * kBytesPerSample, 2);
  out.write("data", 4);
  put(dataBytes, 4);
  for (float s : samples) {
    const auto value = static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767));
    put(static_cast<std::uint16_t>(value), 2);
  }
  if (!out) throw std::runtime_error(path.string() + ": could not write the sound");
}

}  // namespace artgen
