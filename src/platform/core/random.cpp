#include "platform/core/random.h"

#include <chrono>

namespace engine {

int Random::range(int min, int max) {
  if (max <= min) return min;
  // Rejection sampling keeps the draw exactly uniform and identical on every platform,
  // which std::uniform_int_distribution does not promise.
  const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(max) - min);
  const std::uint64_t limit = UINT64_MAX - UINT64_MAX % span;
  std::uint64_t value;
  do value = generator_();
  while (value >= limit);
  return static_cast<int>(static_cast<std::int64_t>(min) + static_cast<std::int64_t>(value % span));
}

bool Random::chance(double probability) {
  if (probability >= 1.0) return true;
  if (probability <= 0.0) return false;
  return static_cast<double>(generator_() >> 11) * 0x1.0p-53 < probability;
}

Random RandomSource::make() {
  const std::uint64_t counter = made_++;
  if (fixedSeed_) return Random(*fixedSeed_ * 0x9E3779B97F4A7C15ull + counter);
  const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  return Random(static_cast<std::uint64_t>(now) ^ (counter << 32));
}

}  // namespace engine
