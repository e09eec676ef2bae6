// Helpers shared by the Jubjub tests: reproducible randomness, a plain
// double-and-add oracle, hex and vector decoding.
#pragma once

#include "support/seeded_random.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "jubjub/jubjub.hpp"
#include "primitives/blake2.hpp"
#include "primitives/random.hpp"
#include "support/test_support.hpp"

namespace kvolt::jubjub {

// gtest printers: points as their encoding, affine pairs as canonical hex.
template <class O>
void PrintTo(const Edwards<O>& p, std::ostream* os) {
  const auto b = p.to_bytes();
  *os << kvolt::test::to_hex(b.data(), b.size());
}
inline void PrintTo(const EdwardsAffine& p, std::ostream* os) {
  *os << "(" << p.x.to_canonical().to_hex_text() << ", " << p.y.to_canonical().to_hex_text() << ")";
}

}  // namespace kvolt::jubjub

namespace kvolt::jubjub::testing {

using kvolt::test::SeededRandom;

// Hands out exactly the given bytes once; asking for more fails the test.
class FixedRandom final : public primitives::RandomSource {
 public:
  explicit FixedRandom(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  void fill(std::span<std::uint8_t> out) override {
    ASSERT_LE(pos_ + out.size(), bytes_.size()) << "fixed randomness exhausted";
    std::copy(bytes_.begin() + pos_, bytes_.begin() + pos_ + out.size(), out.begin());
    pos_ += out.size();
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// Plain double-and-add from bit 255 down, using only add and doubled: the
// oracle for every faster multiplication.
template <class P>
P reference_mul(const P& p, const Scalar256& k) {
  P acc = P::zero();
  for (std::size_t i = 256; i-- > 0;) {
    acc = acc.doubled();
    if (k.bit(i)) acc = acc + p;
  }
  return acc;
}

// A contiguous copy of a std::vector<bool>, for the std::span<const bool> overloads.
class PlainBits {
 public:
  explicit PlainBits(const std::vector<bool>& v) : n_(v.size()), data_(new bool[v.size() + 1]) {
    std::copy(v.begin(), v.end(), data_.get());
  }
  std::span<const bool> span() const { return {data_.get(), n_}; }

 private:
  std::size_t n_;
  std::unique_ptr<bool[]> data_;
};

inline PrimeOrderPoint random_point(primitives::RandomSource& rng) {
  return reference_mul(jubjub_constants().generator(FixedGenerator::G_spend), Fs::random(rng).to_canonical());
}

inline std::array<std::uint8_t, 32> hex32(const std::string& hex) {
  const auto v = kvolt::test::from_hex(hex);
  EXPECT_EQ(v.size(), 32u) << hex;
  std::array<std::uint8_t, 32> out{};
  std::copy_n(v.begin(), std::min<std::size_t>(32, v.size()), out.begin());
  return out;
}

inline std::string hex(std::span<const std::uint8_t> bytes) { return kvolt::test::to_hex(bytes.data(), bytes.size()); }

inline Fs fs_from_hex(const std::string& h) { return Fs::from_bytes(hex32(h)); }

// Decodes a vector point and asserts it is of prime order.
inline PrimeOrderPoint prime_point_from_hex(const std::string& h) {
  const auto p = EdwardsPoint::from_bytes(hex32(h)).check_prime_order();
  EXPECT_TRUE(p.has_value()) << h;
  return p.value_or(PrimeOrderPoint::zero());
}

// The integer 2^shift * m (shift + bits of m < 256).
inline Scalar256 shifted(std::uint64_t m, unsigned shift) {
  Scalar256 r = Scalar256::from_u64(m);
  for (unsigned i = 0; i < shift; ++i) r.mul2();
  return r;
}

// k with every 4-bit (or 5-bit) group equal to `group`, below 2^bits.
inline Scalar256 repeated_group(std::uint64_t group, unsigned width, unsigned bits) {
  Scalar256 k;
  for (unsigned i = 0; i + width <= bits; i += width) k.add_nocarry(shifted(group, i));
  return k;
}

// Scalars that drive the signed-digit recoding through its edges: no digit,
// one digit, a carry through every window (all groups 8 or 16 become negative
// digits), no carry at all (all 7 or 15), and the largest canonical Fs values.
inline std::vector<Scalar256> recoding_edge_scalars() {
  Scalar256 s_minus_1 = Fs::characteristic(), s_minus_8 = Fs::characteristic();
  s_minus_1.sub_noborrow(Scalar256::from_u64(1));
  s_minus_8.sub_noborrow(Scalar256::from_u64(8));
  std::vector<Scalar256> scalars = {Scalar256::from_u64(0), Scalar256::from_u64(1), Scalar256::from_u64(2),
                                    Scalar256::from_u64(7), Scalar256::from_u64(8), Scalar256::from_u64(9),
                                    Scalar256::from_u64(15), Scalar256::from_u64(16), Scalar256::from_u64(17),
                                    shifted(1, 251), s_minus_8, s_minus_1};
  for (unsigned width : {4u, 5u})
    for (std::uint64_t group : {std::uint64_t{1} << (width - 1), (std::uint64_t{1} << (width - 1)) - 1,
                                (std::uint64_t{1} << width) - 1})
      scalars.push_back(repeated_group(group, width, 248));
  return scalars;
}

}  // namespace kvolt::jubjub::testing
