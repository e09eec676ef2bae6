// Canonical integers: comparison, carry-dropping arithmetic, shifts and bit
// access against GMP on both limb counts.
#include <gtest/gtest.h>

#include <vector>

#include "field_oracle.hpp"
#include "fields/repr.hpp"
#include "support/test_support.hpp"

namespace kvolt::fields {
namespace {

using test::to_mpz;
using test::to_repr;

template <class R>
class ReprTest : public ::testing::Test {};
using Reprs = ::testing::Types<Repr256, Repr384>;
// Runs with N = 4 and N = 6 limbs.
TYPED_TEST_SUITE(ReprTest, Reprs);

// Builds operands for N limbs: the ends of the range, the middle around the top bit, the first
// limb boundary, then random values. The caller pairs each value with each other, so the work
// grows with the square of the count.
template <std::size_t N>
std::vector<mpz_class> repr_values(unsigned long seed) {
  const mpz_class top = mpz_class(1) << static_cast<unsigned>(64 * N);
  // Values differing only in a low limb against only in a high limb catch a
  // comparison that starts at limb 0.
  std::vector<mpz_class> v = {0, 1, 2, top - 1, top - 2, mpz_class(top / 2), mpz_class(top / 2 - 1),
                              mpz_class("ffffffffffffffff", 16), mpz_class(1) << 64,
                              mpz_class(top / 2 + 1)};
  test::OracleRandom rng(seed);
  for (std::size_t i = 0; i < kvolt::test::iterations() * 2; ++i) v.push_back(rng.bits(64 * N));
  // The width requested cycles through whole limbs, for N = 4: 256, 192, 128, 64. It never reaches
  // 0, because i % N is at most N - 1.
  for (std::size_t i = 0; i < kvolt::test::iterations(); ++i) v.push_back(rng.bits(64 * N - 64 * (i % N)));
  return v;
}

TYPED_TEST(ReprTest, MatchesBigIntegerOracle) {
  constexpr std::size_t N = TypeParam::kLimbs;
  const mpz_class top = mpz_class(1) << static_cast<unsigned>(64 * N);
  const auto values = repr_values<N>(40);
  for (const auto& a : values) {
    const TypeParam x = to_repr<N>(a);
    EXPECT_EQ(x.is_zero(), a == 0);
    EXPECT_EQ(x.is_odd(), mpz_odd_p(a.get_mpz_t()) != 0);
    EXPECT_EQ(x.is_even(), !x.is_odd());
    // GMP reports one digit for zero, whereas num_bits must give 0, hence the separate case.
    EXPECT_EQ(x.num_bits(), a == 0 ? 0u : mpz_sizeinbase(a.get_mpz_t(), 2));
    for (std::size_t i = 0; i < 64 * N; ++i) ASSERT_EQ(x.bit(i), mpz_tstbit(a.get_mpz_t(), i) != 0) << i;
    TypeParam d = x;
    d.mul2();
    // The bit shifted out of the top limb is lost, so the expected value is reduced modulo
    // 2^(64N).
    EXPECT_EQ(to_mpz(d), mpz_class((a * 2) % top));
    TypeParam h = x;
    h.div2();
    EXPECT_EQ(to_mpz(h), mpz_class(a / 2));
    // The inner loop covers both orders of each pair and each value with itself, so equality and
    // subtraction to zero are exercised too.
    for (const auto& b : values) {
      const TypeParam y = to_repr<N>(b);
      ASSERT_EQ(x < y, a < b) << a.get_str(16) << " " << b.get_str(16);
      ASSERT_EQ(x == y, a == b);
      TypeParam s = x;
      s.add_nocarry(y);
      ASSERT_EQ(to_mpz(s), mpz_class((a + b) % top));
      TypeParam t = x;
      t.sub_noborrow(y);
      // GMP's % keeps the sign of the dividend, so a negative difference needs top added before
      // the second reduction. For 0 - 1 this goes -1, then top - 1, which is the wrapped result.
      ASSERT_EQ(to_mpz(t), mpz_class(((a - b) % top + top) % top));
    }
  }
}

// The carry primitives at their extremes, at run time and at compile time
// (the constant-evaluated path is the portable one in every build).
TEST(ReprTest, CarryWordsAtTheirExtremes) {
  constexpr std::uint64_t kMax = ~std::uint64_t{0};
  // The single input word serves as carry for the addition and as borrow for the subtraction.
  struct Case {
    std::uint64_t a, b, in, sum, carry, diff, borrow;
  };
  // Worked row: kMax + kMax + 1 is 2^65 - 1, so the sum word is kMax with carry 1. For 1 - kMax
  // the result wraps to 2 with borrow 1.
  static constexpr Case kCases[] = {
      {0, 0, 0, 0, 0, 0, 0},
      {0, 0, 1, 1, 0, kMax, 1},
      {kMax, 1, 0, 0, 1, kMax - 1, 0},
      {kMax, kMax, 1, kMax, 1, kMax, 1},
      {kMax, 0, 1, 0, 1, kMax - 1, 0},
      {1, kMax, 0, 0, 1, 2, 1},
      {0, kMax, 1, 0, 1, 0, 1},
  };
  for (const Case& c : kCases) {
    // Both calls overwrite their last argument with the outgoing word, so each gets its own copy
    // of the input.
    std::uint64_t carry = c.in, borrow = c.in;
    EXPECT_EQ(detail::adc(c.a, c.b, carry), c.sum) << c.a << " + " << c.b << " + " << c.in;
    EXPECT_EQ(carry, c.carry) << c.a << " + " << c.b << " + " << c.in;
    EXPECT_EQ(detail::sbb(c.a, c.b, borrow), c.diff) << c.a << " - " << c.b << " - " << c.in;
    EXPECT_EQ(borrow, c.borrow) << c.a << " - " << c.b << " - " << c.in;
  }
  // Initialising a constexpr variable forces the lambda to be evaluated by the compiler. Here 0 -
  // kMax - 1 is -2^64, which leaves word 0 and borrow 1.
  constexpr auto constant = [] {
    std::uint64_t carry = 1, borrow = 1;
    const std::uint64_t s = detail::adc(kMax, kMax, carry), d = detail::sbb(0, kMax, borrow);
    return s == kMax && carry == 1 && d == 0 && borrow == 1;
  }();
  static_assert(constant);
}

// Limbs are stored least significant first but printed most significant first, so limbs[2] appears
// as the second group of 16 digits. Zero limbs keep their full width: 64 digits for Repr256 and 96
// for Repr384.
TEST(ReprTest, HexTextPadsEveryLimb) {
  Repr256 x = Repr256::from_u64(0xab);
  x.limbs[2] = 0x1;
  EXPECT_EQ(x.to_hex_text(), "0x" + std::string(16, '0') + "0000000000000001" + std::string(16, '0') +
                                 "00000000000000ab");
  EXPECT_EQ(Repr384().to_hex_text(), "0x" + std::string(96, '0'));
}

}  // namespace
}  // namespace kvolt::fields
