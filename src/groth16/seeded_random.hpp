// A reproducible random stream for the parameter setup: block i is
// BLAKE2b-512 (personalisation "KvoltParamSetup_") of seed || i as a 64-bit
// little-endian integer, and the stream is blocks 0, 1, 2, ... in order.
// Same seed, same bytes on every machine. Not for secrets that must stay
// secret: whoever knows the seed knows the stream.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "primitives/random.hpp"

namespace kvolt::groth16 {

class SeededRandom final : public primitives::RandomSource {
 public:
  using Seed = std::array<std::uint8_t, 32>;
  explicit SeededRandom(const Seed& seed) : seed_(seed) {}

  void fill(std::span<std::uint8_t> out) override;

 private:
  void next_block();
  Seed seed_;
  std::uint64_t counter_ = 0;
  std::array<std::uint8_t, 64> block_{};
  std::size_t used_ = 64;  // bytes of block_ already handed out
};

}  // namespace kvolt::groth16
