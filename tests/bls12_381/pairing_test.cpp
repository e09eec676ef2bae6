// The pairing: bilinearity, non-degeneracy, the multi-pair Miller product,
// neutral arguments, and the final exponentiation against a plain power.
#include <gtest/gtest.h>

#include "bls_test_util.hpp"
#include "support/test_support.hpp"

namespace kvolt::bls12_381 {
namespace {

using fields::Fr;
using bls_test::SeededRandom;

Fq12 miller(std::initializer_list<MillerPair> pairs) {
  return miller_product(std::span<const MillerPair>(pairs.begin(), pairs.size()));
}

TEST(PairingTest, PreparedPointHas68Lines) {
  const PreparedG2 p = prepare_g2(G2Affine::generator());
  EXPECT_FALSE(p.infinity);
  EXPECT_EQ(p.coeffs.size(), 68u);
  const PreparedG2 z = prepare_g2(G2Affine::zero());
  EXPECT_TRUE(z.infinity);
  EXPECT_TRUE(z.coeffs.empty());
}

TEST(PairingTest, Bilinearity) {
  SeededRandom rng(31);
  const std::size_t n = std::max<std::size_t>(2, kvolt::test::iterations() / 4);
  for (std::size_t i = 0; i < n; ++i) {
    const G1Affine p = bls_test::random_g1(rng);
    const G2Affine q = bls_test::random_g2(rng);
    const Fr a = Fr::random(rng);
    const Fq12 e = pairing(p, q);
    const Fq12 ea = e.pow(a.to_canonical().limbs);
    EXPECT_EQ(pairing(p.mul(a).to_affine(), q), ea);
    EXPECT_EQ(pairing(p, q.mul(a).to_affine()), ea);
    EXPECT_TRUE((pairing(p, q.negated()) * e).is_one());
    EXPECT_TRUE((pairing(p.negated(), q) * e).is_one());
  }
}

TEST(PairingTest, NonDegenerateOfOrderR) {
  const Fq12 e = pairing(G1Affine::generator(), G2Affine::generator());
  EXPECT_FALSE(e.is_one());
  EXPECT_TRUE(e.pow(Fr::characteristic().limbs).is_one());
}

// The hard part's chain of exponentiations by x computes 3·(q⁴ − q² + 1)/r,
// so final_power is the plain power 3·(q¹² − 1)/r: the cube of the reduced
// pairing, still bilinear and non-degenerate as 3 is prime to r.
TEST(PairingTest, FinalPowerIsThreeTimesQ12Minus1OverR) {
  SeededRandom rng(32);
  const mpz_class q = bls_test::q_mpz();
  mpz_class q12;
  mpz_pow_ui(q12.get_mpz_t(), q.get_mpz_t(), 12);
  const std::vector<std::uint64_t> e = bls_test::limbs_of(3 * ((q12 - 1) / bls_test::r_mpz()));
  const Fq12 f = bls_test::random_fq12(rng);
  EXPECT_EQ(*final_power(f), f.pow(e));
  EXPECT_FALSE(final_power(Fq12::zero()).has_value());
  EXPECT_TRUE(final_power(Fq12::one())->is_one());
}

TEST(PairingTest, MultiPairProductMatchesSeparatePairings) {
  SeededRandom rng(33);
  const G1Affine p[3] = {bls_test::random_g1(rng), bls_test::random_g1(rng), bls_test::random_g1(rng)};
  const G2Affine q[3] = {bls_test::random_g2(rng), bls_test::random_g2(rng), bls_test::random_g2(rng)};
  const PreparedG2 prep[3] = {prepare_g2(q[0]), prepare_g2(q[1]), prepare_g2(q[2])};
  const Fq12 product = pairing(p[0], q[0]) * pairing(p[1], q[1]) * pairing(p[2], q[2]);
  EXPECT_EQ(*final_power(miller({{&p[0], &prep[0]}, {&p[1], &prep[1]}, {&p[2], &prep[2]}})), product);

  // A verification-shaped check: e(a·P, Q) · e(−P, a·Q) = 1 in one product.
  const Fr a = Fr::random(rng);
  const G1Affine ap = p[0].mul(a).to_affine();
  const G1Affine minus_p = p[0].negated();
  const PreparedG2 aq = prepare_g2(q[0].mul(a).to_affine());
  EXPECT_TRUE(final_power(miller({{&ap, &prep[0]}, {&minus_p, &aq}}))->is_one());

  // Pairs with a neutral point drop out of the product.
  const G1Affine zero1 = G1Affine::zero();
  const PreparedG2 zero2 = prepare_g2(G2Affine::zero());
  EXPECT_EQ(miller({{&p[0], &prep[0]}, {&zero1, &prep[1]}, {&p[2], &zero2}}), miller({{&p[0], &prep[0]}}));
}

TEST(PairingTest, NeutralArgumentsGiveOne) {
  SeededRandom rng(34);
  EXPECT_TRUE(pairing(G1Affine::zero(), bls_test::random_g2(rng)).is_one());
  EXPECT_TRUE(pairing(bls_test::random_g1(rng), G2Affine::zero()).is_one());
  EXPECT_TRUE(pairing(G1Affine::zero(), G2Affine::zero()).is_one());
  EXPECT_TRUE(miller_product({}).is_one());
}

TEST(PairingTest, MalformedPreparedPointIsInternalFailure) {
  PreparedG2 prep = prepare_g2(G2Affine::generator());
  prep.coeffs.pop_back();
  const G1Affine p = G1Affine::generator();
  EXPECT_THROW(miller({{&p, &prep}}), InternalFailure);
}

}  // namespace
}  // namespace kvolt::bls12_381
