// A reproducible random source for tests: the same seed gives the same bytes
// on every machine.
#pragma once

#include <cstdint>
#include <random>
#include <span>

#include "primitives/random.hpp"

namespace kvolt::test {

class SeededRandom final : public primitives::RandomSource {
 public:
  explicit SeededRandom(std::uint64_t seed) : gen_(seed) {}
  void fill(std::span<std::uint8_t> out) override {
    for (auto& b : out) b = static_cast<std::uint8_t>(gen_());
  }

 private:
  std::mt19937_64 gen_;
};

}  // namespace kvolt::test
