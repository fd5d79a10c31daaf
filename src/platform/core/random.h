// Uniform integers in [min, max). Every generator is seeded from the clock, or,
// in a reproducible run (--seed N), from N and a counter of generators made so far.
#pragma once

#include <cstdint>
#include <optional>
#include <random>

namespace engine {

class Random {
 public:
  explicit Random(std::uint64_t seed) : generator_(seed) {}
  // Uniform in [min, max); returns min when the range is empty.
  int range(int min, int max);
  // True with the given probability (0..1).
  bool chance(double probability);
  // Moves on as `draws` calls of chance() would, so a generator can be brought to
  // where another one of the same seed stood.
  void skip(std::uint64_t draws) { generator_.discard(draws); }

 private:
  std::mt19937_64 generator_;
};

class RandomSource {
 public:
  explicit RandomSource(std::optional<std::uint64_t> fixedSeed = std::nullopt) : fixedSeed_(fixedSeed) {}
  Random make();
  // Generators made from now on come from `seed` and a counter that starts again at 0,
  // as in a run started with that seed (a daily game begins on its day's seed).
  void reseed(std::uint64_t seed) {
    fixedSeed_ = seed;
    made_ = 0;
  }
  // Generators made so far from the seed; resume() starts the count there, so the
  // generators made next are the ones a run that had made as many would make.
  std::uint64_t made() const { return made_; }
  void resume(std::uint64_t made) { made_ = made; }

 private:
  std::optional<std::uint64_t> fixedSeed_;
  std::uint64_t made_ = 0;
};

}  // namespace engine
