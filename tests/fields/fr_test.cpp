// Fr only: square-root constants, Legendre symbol, square root, decimal text.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "field_oracle.hpp"
#include "fields/fields.hpp"
#include "support/test_support.hpp"

namespace kvolt::fields {
namespace {

using test::element;
using test::modulus;
using test::radix;
using test::to_mpz;
using test::value;

// Checks the square-root side of Fr and its decimal parser. The constants are first derived again
// from the modulus with GMP, because the Legendre and square-root tests build on them. Square
// roots are then checked twice: by squaring the result, which accepts either root, and against
// classic_sqrt, which fixes the one root that sqrt() and sqrt_ratio() must return.
TEST(FrTest, SquareRootConstantsFollowFromTheModulus) {
  const mpz_class r = modulus<Fr>();
  const mpz_class t = to_mpz(FrParams::kT);
  // With t odd, this makes 32 the exact power of two in r - 1, not just a lower bound.
  EXPECT_EQ(mpz_class(t << 32), r - 1);
  EXPECT_TRUE(mpz_odd_p(t.get_mpz_t()));
  EXPECT_EQ(Fr::kTwoAdicity, 32u);
  EXPECT_EQ(to_mpz(FrParams::kModulusMinusOneDiv2), (r - 1) / 2);
  EXPECT_EQ(to_mpz(FrParams::kTPlusOneDiv2), (t + 1) / 2);

  EXPECT_EQ(value(Fr::multiplicative_generator()), 7);
  EXPECT_EQ(to_mpz(FrParams::kGenerator), mpz_class(7 * radix<Fr>() % r));
  mpz_class root;
  const mpz_class seven = 7;
  mpz_powm(root.get_mpz_t(), seven.get_mpz_t(), t.get_mpz_t(), r.get_mpz_t());
  EXPECT_EQ(value(Fr::root_of_unity()), root);
  EXPECT_EQ(to_mpz(FrParams::kRootOfUnity), mpz_class(root * radix<Fr>() % r));

  // Order exactly 2^32: squaring 31 times gives -1, once more gives one.
  Fr w = Fr::root_of_unity();
  for (int i = 0; i < 31; ++i) w.square_in_place();
  EXPECT_EQ(w, -Fr::one());
  EXPECT_EQ(w.squared(), Fr::one());
}

TEST(FrTest, LegendreMatchesBigIntegerOracle) {
  const mpz_class r = modulus<Fr>();
  EXPECT_EQ(Fr::zero().legendre(), Legendre::Zero);
  EXPECT_EQ(Fr::from_u64(7).legendre(), Legendre::QuadraticNonResidue);
  test::OracleRandom rng(10);
  for (std::size_t i = 0; i < kvolt::test::iterations() * 4; ++i) {
    // Draws from 1 to r - 1, so mpz_legendre gives 1 or -1 and the two-way choice below is
    // complete.
    const mpz_class a = rng.below(r - 1) + 1;
    const int want = mpz_legendre(a.get_mpz_t(), r.get_mpz_t());
    EXPECT_EQ(element<Fr>(a).legendre(), want == 1 ? Legendre::QuadraticResidue : Legendre::QuadraticNonResidue);
  }
}

TEST(FrTest, SquareRoot) {
  EXPECT_EQ(Fr::zero().sqrt(), std::optional<Fr>(Fr::zero()));
  EXPECT_FALSE(Fr::from_u64(7).sqrt().has_value());
  EXPECT_FALSE(Fr::root_of_unity().sqrt().has_value()) << "7^t is a non-residue";

  // Residues whose 2-power part of the order is large take the most
  // Tonelli-Shanks rounds: powers of the 2^32-th root of unity.
  std::vector<Fr> residues = {Fr::one(), -Fr::one(), Fr::root_of_unity().squared(), Fr::from_u64(4)};
  test::OracleRandom rng(11);
  for (std::size_t i = 0; i < kvolt::test::iterations() * 2; ++i) {
    const Fr a = element<Fr>(rng.below(modulus<Fr>()));
    residues.push_back(a.squared());
    residues.push_back(a.squared() * Fr::root_of_unity().squared());
    // A nonzero square times the non-residue 7 is a non-residue. For a = 0 the product is 0, which
    // does have a root, hence the guard.
    const Fr non = a.squared() * Fr::from_u64(7);
    if (!a.is_zero()) {
      EXPECT_FALSE(non.sqrt().has_value());
    }
  }
  for (const Fr& s : residues) {
    const auto root = s.sqrt();
    ASSERT_TRUE(root.has_value()) << value(s).get_str(16);
    EXPECT_EQ(root->squared(), s) << value(s).get_str(16);
  }
}

// The classic Tonelli-Shanks loop (repeated squarings to find each i): the
// root it picks is the one sqrt() must keep returning.
std::optional<Fr> classic_sqrt(const Fr& a) {
  if (a.legendre() == Legendre::Zero) return a;
  if (a.legendre() == Legendre::QuadraticNonResidue) return std::nullopt;
  // Keeps x^2 = a * b throughout, so x is the root once b reaches one. c has order 2^m, and b's
  // order is a smaller power of two because a is a residue.
  Fr x = a.pow(FrParams::kTPlusOneDiv2), b = a.pow(FrParams::kT), c = Fr::root_of_unity();
  unsigned m = 32;
  while (!(b == Fr::one())) {
    unsigned i = 1;
    // Finds the least i with b^(2^i) = 1. It would not end for a zero b, which the Legendre check
    // has excluded.
    for (Fr b2 = b.squared(); !(b2 == Fr::one()); b2.square_in_place()) ++i;
    // Squares c m - i - 1 times, leaving order 2^(i+1); the sum form avoids unsigned underflow.
    // Multiplying b by c^2 then lowers its order, so m shrinks each round. With m = 32 and b = -1,
    // i is 1, c is squared 30 times, c^2 is -1 and b becomes one.
    for (unsigned k = 0; k + i + 1 < m; ++k) c.square_in_place();
    x *= c;
    c.square_in_place();
    b *= c;
    m = i;
  }
  return x;
}

// Residues a·g^(2j) for g the 2^32-th root of unity: the exponents j set each
// byte of the discrete logarithm the tables recover, their edges included.
// sqrt_ratio(a·v, v) must give the same root.
TEST(FrTest, SquareRootIsTheClassicLoopsRoot) {
  const std::uint64_t exponents[] = {0,          1,          2,          127,        128,        255,
                                     256,        257,        0xffff,     0x10000,    0x123456,   0xffffff,
                                     0x1000000,  0x40000000, 0x7fffffff, 0x7fffff00, 0x55555555, 0x2aaaaaab};
  test::OracleRandom rng(12);
  std::vector<Fr> inputs = {Fr::zero(), Fr::one(), -Fr::one(), Fr::from_u64(4), Fr::from_u64(7)};
  for (std::uint64_t j : exponents) {
    // The even exponent 2j makes this a residue with roots g^j and -g^j. The largest j,
    // 0x7fffffff, gives 2j = 2^32 - 2, the last even exponent before the powers repeat.
    const Fr power = Fr::root_of_unity().pow(Repr256::from_u64(2 * j));
    inputs.push_back(power);
    inputs.push_back(power * Fr::root_of_unity());  // odd exponent: a non-residue
    inputs.push_back(power * element<Fr>(rng.below(modulus<Fr>())).squared());
  }
  for (std::size_t i = 0; i < kvolt::test::iterations() * 4; ++i) inputs.push_back(element<Fr>(rng.below(modulus<Fr>())));
  std::size_t roots = 0;
  for (const Fr& a : inputs) {
    const std::optional<Fr> want = classic_sqrt(a);
    EXPECT_EQ(a.sqrt(), want) << value(a).get_str(16);
    // Never zero, so the ratio a * v / v is defined and equals a.
    const Fr v = element<Fr>(rng.below(modulus<Fr>() - 1) + 1);
    EXPECT_EQ(Fr::sqrt_ratio(a * v, v), want) << value(a).get_str(16);
    roots += want.has_value();
  }
  // Guards against a vacuous match: the inputs must include many residues and at least one
  // non-residue.
  EXPECT_GT(roots, inputs.size() / 3);
  EXPECT_LT(roots, inputs.size());
}

TEST(FrTest, FromDecimal) {
  const mpz_class r = modulus<Fr>();
  const std::string huge(100, '9');
  // Only plain ASCII digits without a superfluous leading zero parse. Size is no reason to refuse:
  // values from r upward are reduced, so r gives 0 and r + 2 gives 2.
  const struct {
    std::string text;
    std::optional<mpz_class> want;
  } cases[] = {
      {"", std::nullopt},
      {"0", mpz_class(0)},
      {"00", std::nullopt},
      {"01", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"12a", std::nullopt},
      {"1.5", std::nullopt},
      {"\xd9\xa1", std::nullopt},  // ARABIC-INDIC DIGIT ONE
      {"1", mpz_class(1)},
      {"10", mpz_class(10)},
      {"18446744073709551616", mpz_class("18446744073709551616")},
      {r.get_str(), mpz_class(0)},
      {mpz_class(r - 1).get_str(), mpz_class(r - 1)},
      {mpz_class(r + 2).get_str(), mpz_class(2)},
      {huge, mpz_class(mpz_class(huge) % r)},
  };
  for (const auto& c : cases) {
    const auto got = Fr::from_decimal(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << '"' << c.text << '"';
    if (got) {
      EXPECT_EQ(value(*got), *c.want) << c.text;
    }
  }
}

}  // namespace
}  // namespace kvolt::fields
