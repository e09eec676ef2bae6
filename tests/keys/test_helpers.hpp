// Small helpers shared by the key and note tests.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "fields/fields.hpp"
#include "primitives/blake2.hpp"
#include "primitives/random.hpp"
#include "support/test_support.hpp"
#include "util/error.hpp"

namespace kvolt::test {

// Runs f and returns the text of the WalletError it throws, "" when it throws none.
template <class F>
std::string error_of(F&& f) {
  try {
    f();
  } catch (const WalletError& e) {
    return e.what();
  }
  return "";
}

// Exactly N bytes from hex (fails the test on another length).
template <std::size_t N>
std::array<std::uint8_t, N> array_from_hex(const std::string& hex) {
  auto bytes = from_hex(hex);
  std::array<std::uint8_t, N> out{};
  EXPECT_EQ(bytes.size(), N) << hex;
  std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
  return out;
}

// The scalar a vector names by label L: to_scalar(BLAKE2b-512(L)), unpersonalised.
inline fields::Fs labelled_scalar(const std::string& label) {
  primitives::Blake2b h(64, std::string_view{});
  h.update(std::span(reinterpret_cast<const std::uint8_t*>(label.data()), label.size()));
  return fields::Fs::to_scalar(h.finalize());
}

// A reproducible random source: BLAKE2b-512 of (seed, block counter).
class SeededRandom final : public primitives::RandomSource {
 public:
  explicit SeededRandom(std::uint64_t seed) : seed_(seed) {}
  void fill(std::span<std::uint8_t> out) override {
    for (std::uint8_t& b : out) {
      if (used_ == block_.size()) refill();
      b = block_[used_++];
    }
  }

 private:
  void refill() {
    std::array<std::uint8_t, 16> input{};
    for (int i = 0; i < 8; ++i) {
      input[i] = static_cast<std::uint8_t>(seed_ >> (8 * i));
      input[8 + i] = static_cast<std::uint8_t>(counter_ >> (8 * i));
    }
    ++counter_;
    block_ = primitives::blake2b_512("kvolt test rng", input);
    used_ = 0;
  }
  std::uint64_t seed_;
  std::uint64_t counter_ = 0;
  std::array<std::uint8_t, 64> block_{};
  std::size_t used_ = 64;
};

}  // namespace kvolt::test
