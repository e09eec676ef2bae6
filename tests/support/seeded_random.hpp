// Reproducible randomness for tests. Every random draw of a test comes from
// the run's seed: KVOLT_TEST_SEED when set, otherwise a fresh one for each
// process. A failing test that drew from it prints the seed, and running
// again with KVOLT_TEST_SEED set to it replays the same draws.
#pragma once

#include <cstdint>
#include <random>
#include <span>

#include "primitives/random.hpp"

namespace kvolt::test {

// The seed of this run (the same in every thread, and in forked children).
std::uint64_t run_seed();

// The seed of one stream of the run: distinct streams give independent
// draws, so each test draws the same values however many tests run before it.
std::uint64_t stream_seed(std::uint64_t stream);

// A standard engine on one stream of the run's seed.
inline std::mt19937_64 seeded_engine(std::uint64_t stream) { return std::mt19937_64(stream_seed(stream)); }

class SeededRandom final : public primitives::RandomSource {
 public:
  explicit SeededRandom(std::uint64_t stream) : gen_(seeded_engine(stream)) {}
  void fill(std::span<std::uint8_t> out) override {
    for (auto& b : out) b = static_cast<std::uint8_t>(gen_());
  }

 private:
  std::mt19937_64 gen_;
};

// The running test's own stream (derived from the run's seed and the test's
// name, so it does not depend on which tests ran before), for draws that need
// no stream of their own. Safe to share between threads.
primitives::RandomSource& random();

}  // namespace kvolt::test
