// Random sources. Everything that needs randomness (field sampling, proofs,
// signatures, notes, ephemeral keys, shuffling) takes a RandomSource&, so that
// production code uses the operating system's source and the parameter setup
// and tests can use a seeded, reproducible one.
#pragma once

#include <cstdint>
#include <span>

namespace kvolt::primitives {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Fills out with random bytes; never fails (an OS failure is an internal failure).
  virtual void fill(std::span<std::uint8_t> out) = 0;
  std::uint64_t next_u64();
  std::uint32_t next_u32();
};

// The operating system's random source (the getrandom system call). Thread-safe, stateless.
class OsRandom final : public RandomSource {
 public:
  void fill(std::span<std::uint8_t> out) override;
};

// A process-wide OsRandom.
RandomSource& os_random();

}  // namespace kvolt::primitives
