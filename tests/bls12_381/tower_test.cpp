// Fq2, Fq6 and Fq12 against schoolbook products, and the Frobenius maps
// against plain exponentiation by powers of q.
#include <gtest/gtest.h>

#include "bls_test_util.hpp"
#include "support/test_support.hpp"

namespace kvolt::bls12_381 {
namespace {

using bls_test::SeededRandom;

Fq2 xi() { return Fq2{Fq::one(), Fq::one()}; }

// (a0 + a1·u)(b0 + b1·u) with u² = −1, four Fq products.
Fq2 schoolbook(const Fq2& a, const Fq2& b) {
  return Fq2{a.c0 * b.c0 - a.c1 * b.c1, a.c0 * b.c1 + a.c1 * b.c0};
}

// Degree-4 product in v reduced by v³ = ξ, nine Fq2 products.
Fq6 schoolbook(const Fq6& a, const Fq6& b) {
  const Fq2 x[3] = {a.c0, a.c1, a.c2}, y[3] = {b.c0, b.c1, b.c2};
  Fq2 t[5];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t[i + j] += schoolbook(x[i], y[j]);
  return Fq6{t[0] + schoolbook(t[3], xi()), t[1] + schoolbook(t[4], xi()), t[2]};
}

// (a0 + a1·w)(b0 + b1·w) with w² = v, four Fq6 products.
Fq12 schoolbook(const Fq12& a, const Fq12& b) {
  const Fq6 v{Fq2::zero(), Fq2::one(), Fq2::zero()};
  return Fq12{schoolbook(a.c0, b.c0) + schoolbook(schoolbook(a.c1, b.c1), v),
              schoolbook(a.c0, b.c1) + schoolbook(a.c1, b.c0)};
}

TEST(Fq2Test, ArithmeticMatchesSchoolbook) {
  SeededRandom rng(1);
  for (std::size_t i = 0; i < kvolt::test::iterations(); ++i) {
    const Fq2 a = bls_test::random_fq2(rng), b = bls_test::random_fq2(rng);
    EXPECT_EQ(a * b, schoolbook(a, b));
    EXPECT_EQ(a.squared(), schoolbook(a, a));
    Fq2 n = a;
    EXPECT_EQ(n.mul_by_nonresidue(), schoolbook(a, xi()));
    EXPECT_EQ(a * *a.inverse_vartime(), Fq2::one());
    EXPECT_EQ(a - b + b, a);
    EXPECT_EQ(a.doubled(), a + a);
    EXPECT_EQ(-a + a, Fq2::zero());
  }
  EXPECT_FALSE(Fq2::zero().inverse_vartime().has_value());
  EXPECT_EQ(*Fq2::one().inverse_vartime(), Fq2::one());
}

TEST(Fq2Test, SquareRoots) {
  SeededRandom rng(2);
  for (std::size_t i = 0; i < kvolt::test::iterations(); ++i) {
    const Fq2 a = bls_test::random_fq2(rng);
    const Fq2 s = a.squared();
    const std::optional<Fq2> root = s.sqrt();
    ASSERT_TRUE(root.has_value());
    EXPECT_TRUE(*root == a || *root == -a);
    // a non-square times a square is a non-square; ξ is not a square in Fq2.
    EXPECT_FALSE((s * xi()).sqrt().has_value());
    const Fq fs = a.c0.squared();
    const std::optional<Fq> froot = sqrt_fq(fs);
    ASSERT_TRUE(froot.has_value());
    EXPECT_TRUE(*froot == a.c0 || *froot == -a.c0);
    EXPECT_FALSE(sqrt_fq(-fs).has_value());  // −1 is a non-square, q ≡ 3 mod 4
  }
  EXPECT_EQ(*Fq2::zero().sqrt(), Fq2::zero());
  // −1 takes the α = −1 branch (α = (−1)^((q − 1)/2) = −1).
  const Fq2 minus_one = -Fq2::one();
  EXPECT_EQ(minus_one.sqrt()->squared(), minus_one);
}

TEST(Fq2Test, CompressionOrderingComparesC1First) {
  const Fq one = Fq::one(), two = Fq::from_u64(2);
  EXPECT_EQ(compare_canonical(Fq2{two, one}, Fq2{one, two}), std::strong_ordering::less);
  EXPECT_EQ(compare_canonical(Fq2{two, one}, Fq2{one, one}), std::strong_ordering::greater);
  EXPECT_EQ(compare_canonical(Fq2{two, one}, Fq2{two, one}), std::strong_ordering::equal);
  // c1 = 0: the order falls through to c0; −1 is q − 1 as an integer.
  EXPECT_EQ(compare_canonical(Fq2{-one, Fq::zero()}, Fq2{one, Fq::zero()}), std::strong_ordering::greater);
}

TEST(Fq6Test, ArithmeticMatchesSchoolbook) {
  SeededRandom rng(3);
  for (std::size_t i = 0; i < kvolt::test::iterations(); ++i) {
    const Fq6 a = bls_test::random_fq6(rng), b = bls_test::random_fq6(rng);
    EXPECT_EQ(a * b, schoolbook(a, b));
    EXPECT_EQ(a.squared(), schoolbook(a, a));
    EXPECT_EQ(a * *a.inverse_vartime(), Fq6::one());

    Fq6 t = a;
    EXPECT_EQ(t.mul_by_v(), schoolbook(a, Fq6{Fq2::zero(), Fq2::one(), Fq2::zero()}));
    t = a;
    EXPECT_EQ(t.mul_middle(b.c1), schoolbook(a, Fq6{Fq2::zero(), b.c1, Fq2::zero()}));
    t = a;
    EXPECT_EQ(t.mul_low_pair(b.c0, b.c1), schoolbook(a, Fq6{b.c0, b.c1, Fq2::zero()}));
  }
  EXPECT_FALSE(Fq6::zero().inverse_vartime().has_value());
}

TEST(Fq12Test, ArithmeticMatchesSchoolbook) {
  SeededRandom rng(4);
  for (std::size_t i = 0; i < kvolt::test::iterations(); ++i) {
    const Fq12 a = bls_test::random_fq12(rng), b = bls_test::random_fq12(rng);
    EXPECT_EQ(a * b, schoolbook(a, b));
    EXPECT_EQ(a.squared(), schoolbook(a, a));
    EXPECT_EQ(a * *a.inverse_vartime(), Fq12::one());

    const Fq2 d0 = bls_test::random_fq2(rng), d1 = bls_test::random_fq2(rng), d4 = bls_test::random_fq2(rng);
    const Fq12 line{Fq6{d0, d1, Fq2::zero()}, Fq6{Fq2::zero(), d4, Fq2::zero()}};
    Fq12 t = a;
    EXPECT_EQ(t.mul_line(d0, d1, d4), schoolbook(a, line));

    // In the cyclotomic subgroup (after raising to (q⁶ − 1)(q² + 1)) the
    // cyclotomic square is the square.
    Fq12 c = a.conjugated() * *a.inverse_vartime();
    Fq12 c2 = c;
    c2.frobenius_map(2);
    c.mul_assign(c2);
    Fq12 cs = c;
    EXPECT_EQ(cs.cyclotomic_square(), c.squared());
  }
  EXPECT_FALSE(Fq12::zero().inverse_vartime().has_value());
  const std::uint64_t three = 3;
  EXPECT_EQ(Fq12::one().pow(std::span(&three, 1)), Fq12::one());
}

TEST(FrobeniusTest, CoefficientTablesArePowersOfXi) {
  const mpz_class q = bls_test::q_mpz();
  mpz_class qi = 1;
  for (int i = 0; i < 12; ++i, qi *= q) {
    if (i < 6) {
      EXPECT_EQ(kFq6FrobeniusC1[i], xi().pow(bls_test::limbs_of((qi - 1) / 3))) << i;
      EXPECT_EQ(kFq6FrobeniusC2[i], xi().pow(bls_test::limbs_of((2 * qi - 2) / 3))) << i;
    }
    EXPECT_EQ(kFq12FrobeniusC1[i], xi().pow(bls_test::limbs_of((qi - 1) / 6))) << i;
  }
}

TEST(FrobeniusTest, MapsArePowersOfQ) {
  SeededRandom rng(5);
  const mpz_class q = bls_test::q_mpz();
  const Fq12 a = bls_test::random_fq12(rng);
  const Fq2 a2 = a.c0.c0;
  mpz_class qi = 1;
  for (std::size_t i = 1; i <= 12; ++i) {
    qi *= q;
    const std::vector<std::uint64_t> e = bls_test::limbs_of(qi);
    Fq12 f = a;
    EXPECT_EQ(f.frobenius_map(i), a.pow(e)) << i;
    if (i <= 6) {
      // Fq6 sits in Fq12 as the c0 half; exponentiate there.
      Fq6 g = a.c0;
      EXPECT_EQ(g.frobenius_map(i), (Fq12{a.c0, Fq6::zero()}.pow(e).c0)) << i;
      Fq2 h = a2;
      EXPECT_EQ(h.frobenius_map(i), a2.pow(e)) << i;
    }
  }
  // Power 12 (Fq6: power 6) is the identity and power 6 on Fq12 is conjugation.
  Fq12 f = a;
  EXPECT_EQ(f.frobenius_map(12), a);
  Fq6 g = a.c0;
  EXPECT_EQ(g.frobenius_map(6), a.c0);
  f = a;
  EXPECT_EQ(f.frobenius_map(6), a.conjugated());
}

}  // namespace
}  // namespace kvolt::bls12_381
