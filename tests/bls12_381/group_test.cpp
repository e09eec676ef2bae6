// The group law, scalar multiplication and affine conversion of G1 and G2,
// written once for both groups.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "bls_test_util.hpp"
#include "support/test_support.hpp"

namespace kvolt::bls12_381 {
namespace {

using fields::Fr;
using bls_test::SeededRandom;

template <class Affine>
class GroupTest : public ::testing::Test {};
using Groups = ::testing::Types<G1Affine, G2Affine>;
// Instantiates every TYPED_TEST below for both groups; where G1 and G2 need different code, the
// bodies branch with if constexpr on the type.
TYPED_TEST_SUITE(GroupTest, Groups);

template <class Affine>
Affine random_point(primitives::RandomSource& rng) {
  // A multiple of the generator, so the result always lies in the r-order subgroup. Tests that
  // need points outside it use curve_point_at instead.
  return Affine::generator().mul(Fr::random(rng)).to_affine();
}

// The same point with Jacobian coordinates scaled by λ: (x·λ², y·λ³, λ).
template <class Affine>
auto rescaled(const Affine& p, const typename Affine::Base& lambda) {
  // lambda must not be zero: Z = 0 stands for the neutral element, and the scaled triple would no
  // longer describe p.
  const auto l2 = lambda.squared();
  return decltype(p.to_projective()){p.x * l2, p.y * (l2 * lambda), lambda};
}

TYPED_TEST(GroupTest, GeneratorHasOrderR) {
  const TypeParam g = TypeParam::generator();
  EXPECT_TRUE(g.is_on_curve());
  EXPECT_TRUE(g.is_in_subgroup());
  // r is passed as a plain 256-bit integer, since as an Fr element it would be 0 and the
  // multiplication would be trivial. (r − 1)·g = −g and r·g = 0 then check the same fact from both
  // sides.
  fields::Repr256 r_minus_1 = Fr::characteristic();
  r_minus_1.sub_noborrow(fields::Repr256::from_u64(1));
  EXPECT_EQ(g.mul(r_minus_1).to_affine(), g.negated());
  EXPECT_TRUE(g.mul(Fr::characteristic()).is_zero());
}

TYPED_TEST(GroupTest, AdditionFormulasAgree) {
  using Proj = decltype(TypeParam().to_projective());
  SeededRandom rng(11);
  for (std::size_t i = 0; i < kvolt::test::iterations(); ++i) {
    const TypeParam a = random_point<TypeParam>(rng), b = random_point<TypeParam>(rng),
                    c = random_point<TypeParam>(rng);
    // The x of a random point serves as a random element of the right coordinate field, Fq for G1
    // and Fq2 for G2, without a branch on the type.
    const typename TypeParam::Base lambda = random_point<TypeParam>(rng).x;
    const Proj pa = rescaled(a, lambda);  // Z ≠ 1 exercises the general formulas
    const Proj pb = b.to_projective();

    const Proj sum = pa.add(pb);
    EXPECT_EQ(sum, pb.add(pa));
    EXPECT_EQ(sum, pa.add_mixed(b));
    EXPECT_EQ(sum.to_affine(), pb.add_mixed(a).to_affine());
    EXPECT_EQ(pa.add(pb).add(c.to_projective()), pa.add(pb.add_mixed(c)));
    // Equal inputs are the special case of addition: the differences the general formula is built
    // on vanish, so add and add_mixed must notice it and double. With Z ≠ 1 on one side, equality
    // cannot be seen from the raw coordinates.
    EXPECT_EQ(pa.add(pa), pa.doubled());
    EXPECT_EQ(pa.add_mixed(a), pa.doubled());
    // Opposite points share x but not y, and must give the neutral element, recognised by Z = 0.
    EXPECT_TRUE(pa.add(pa.negated()).z.is_zero());
    EXPECT_TRUE(pa.add_mixed(a.negated()).z.is_zero());
    EXPECT_EQ(pa.doubled().to_affine(), a.to_projective().doubled().to_affine());
  }
}

TYPED_TEST(GroupTest, NeutralElement) {
  using Proj = decltype(TypeParam().to_projective());
  SeededRandom rng(12);
  const TypeParam a = random_point<TypeParam>(rng);
  const Proj zero = Proj::zero();
  EXPECT_TRUE(zero.doubled().is_zero());
  EXPECT_EQ(zero.add(a.to_projective()), a.to_projective());
  EXPECT_EQ(a.to_projective().add(zero), a.to_projective());
  EXPECT_EQ(a.to_projective().add_mixed(TypeParam::zero()), a.to_projective());
  const Proj lifted = zero.add_mixed(a);
  // Compared field by field, because adding to the neutral element should copy the affine point
  // with Z = 1, not merely yield an equivalent triple.
  EXPECT_TRUE(lifted.x == a.x && lifted.y == a.y && lifted.z == TypeParam::Base::one());
  EXPECT_TRUE(TypeParam::zero().to_projective().is_zero());
  EXPECT_TRUE(zero.to_affine().is_zero());
  EXPECT_TRUE(TypeParam::zero().negated().is_zero());
  EXPECT_TRUE(TypeParam::zero().mul(Fr::random(rng)).is_zero());
  EXPECT_TRUE(a.mul(Fr::zero()).is_zero());
  EXPECT_TRUE(a.to_projective().mul_projective(Fr::zero()).is_zero());
}

TYPED_TEST(GroupTest, ScalarMultiplication) {
  SeededRandom rng(13);
  const TypeParam g = TypeParam::generator();
  for (std::size_t i = 0; i < kvolt::test::iterations(); ++i) {
    const Fr a = Fr::random(rng), b = Fr::random(rng);
    const auto ga = g.mul(a);
    EXPECT_EQ(ga, g.to_projective().mul_projective(a));
    // The scalars add and multiply modulo r while the points do not, so these two lines also rely
    // on the generator having order r.
    EXPECT_EQ(ga.add(g.mul(b)), g.mul(a + b));
    EXPECT_EQ(ga.to_affine().mul(b), g.mul(a * b));
  }
  EXPECT_EQ(g.mul(Fr::one()).to_affine(), g);
  EXPECT_EQ(g.mul(Fr::from_u64(3)), g.to_projective().doubled().add_mixed(g));
}

// A curve point with the given x, if there is one (the compressed decoding
// solves for y).
template <class Affine>
std::optional<Affine> curve_point_at(const typename Affine::Base& x) {
  try {
    // The y of one is a dummy: a compressed encoding carries x and a sign bit, and the decoder
    // works out the real y. When x has no matching y it throws, which becomes nullopt.
    return Affine::decode_compressed_unchecked(Affine{x, Affine::Base::one(), false}.encode_compressed());
  } catch (const GroupDecodingError&) {
    return std::nullopt;
  }
}

// The endomorphism test against the definition, [r]P = 0, on subgroup points,
// on curve points with random x (the cofactor is large, so almost none is in
// the subgroup), on their cofactor parts [r]P, and on subgroup points moved
// off the subgroup by those.
TYPED_TEST(GroupTest, SubgroupCheckAgreesWithMultiplicationByR) {
  using Base = typename TypeParam::Base;
  SeededRandom rng(15);
  std::vector<TypeParam> points = {TypeParam::zero(), TypeParam::generator()};
  if constexpr (std::is_same_v<TypeParam, G1Affine>) {
    // (0, 2) satisfies y² = x³ + 4. The tangent there is horizontal, so doubling gives (0, −2),
    // the negative of the point, and three times it is neutral.
    points.push_back(G1Affine{Fq::zero(), Fq::from_u64(2), false});  // order 3
  }
  // Each successful round adds five points. G1 starts with three and needs exactly iterations()
  // rounds; G2 starts with two and takes one more.
  while (points.size() < 3 + 5 * kvolt::test::iterations()) {
    Base x;
    if constexpr (std::is_same_v<Base, Fq>)
      x = bls_test::random_fq(rng);
    else
      x = bls_test::random_fq2(rng);
    const std::optional<TypeParam> p = curve_point_at<TypeParam>(x);
    if (!p) continue;
    const TypeParam s = random_point<TypeParam>(rng);
    // Multiplying by r removes the part of p in the subgroup and leaves a point whose order
    // divides the cofactor. Adding it to the subgroup point s gives a point that is outside unless
    // torsion is neutral.
    const TypeParam torsion = p->mul(Fr::characteristic()).to_affine();
    points.insert(points.end(), {*p, p->negated(), torsion, s, s.to_projective().add_mixed(torsion).to_affine()});
  }
  std::size_t inside = 0;
  for (const TypeParam& p : points) {
    ASSERT_TRUE(p.is_on_curve());
    const bool want = p.mul(Fr::characteristic()).is_zero();
    EXPECT_EQ(p.is_in_subgroup(), want) << kvolt::test::to_hex(p.encode_compressed());
    inside += want;
  }
  // Guards against a one-sided sample, on which a check that always gave the same answer would
  // pass. Every round contributes s to the inside count and normally four points to the outside.
  EXPECT_GT(inside, kvolt::test::iterations());
  EXPECT_GT(points.size() - inside, kvolt::test::iterations());
}

// Plain double-and-add over all 256 bits: the reference the windowed and the
// endomorphism multiplications must agree with.
template <class Affine>
auto double_and_add(const Affine& p, const fields::Repr256& k) {
  // Starting from neutral, leading zero bits only double nothing. For k = 5, bits 101, the
  // accumulator then becomes p, 2p, and 4p + p = 5p.
  auto acc = decltype(p.to_projective())::zero();
  for (std::size_t i = 256; i-- > 0;) {
    acc.double_in_place();
    if (k.bit(i)) acc.add_mixed_assign(p);
  }
  return acc;
}

fields::Repr256 repr_of(const mpz_class& v) {
  fields::Repr256 out;
  const std::vector<std::uint64_t> limbs = bls_test::limbs_of(v);
  // Copies at most four 64-bit limbs, so v must be below 2^256; higher limbs would be dropped
  // silently.
  std::copy_n(limbs.begin(), std::min<std::size_t>(limbs.size(), 4), out.limbs.begin());
  return out;
}

// Scalars at the edges of the NAF windows and of the base-|x| digits of the
// G2 endomorphism (|x|⁴ > r, and 2^256 − 1 needs a fifth digit), and random
// ones, on subgroup points, curve points outside it, and the neutral element;
// mul_projective on a rescaled Jacobian base.
TYPED_TEST(GroupTest, ScalarMultiplicationMatchesDoubleAndAdd) {
  using Base = typename TypeParam::Base;
  SeededRandom rng(16);
  const mpz_class x("d201000000010000", 16), r = bls_test::r_mpz();
  const mpz_class top = (mpz_class(1) << 256) - 1;
  std::vector<fields::Repr256> scalars;
  // In base x, x³ has the digits 0, 0, 0, 1 from the lowest up, x⁴ − 1 has four digits at their
  // maximum, and x⁴ is the first value to need a fifth. The values around r are deliberately
  // unreduced: r gives neutral on subgroup points but not on the point outside.
  const std::vector<mpz_class> edges = {mpz_class(0), mpz_class(1), mpz_class(2), mpz_class(15), mpz_class(16), mpz_class(17),
                             mpz_class(31), mpz_class(0x5555), x - 1, x, x + 1, x * x - 1, x * x * x,
                             x * x * x * x - 1, x * x * x * x, r - 1, r, r + 1, mpz_class(1) << 255, top};
  for (const mpz_class& k : edges) scalars.push_back(repr_of(k));
  for (std::size_t i = 0; i < kvolt::test::iterations(); ++i) scalars.push_back(Fr::random(rng).to_canonical());

  std::vector<TypeParam> points = {TypeParam::zero(), random_point<TypeParam>(rng)};
  while (points.size() < 3) {
    Base bx;
    if constexpr (std::is_same_v<Base, Fq>)
      bx = bls_test::random_fq(rng);
    else
      bx = bls_test::random_fq2(rng);
    if (const auto p = curve_point_at<TypeParam>(bx)) points.push_back(*p);
  }
  // The third point must really be outside the subgroup, since there a shortcut valid only for
  // points of order r would give a wrong result.
  ASSERT_FALSE(points[2].is_in_subgroup());
  const Base lambda = random_point<TypeParam>(rng).x;
  for (const TypeParam& p : points) {
    // The neutral element is not rescaled, because rescaled sets Z = lambda and would turn it into
    // an ordinary-looking point.
    const auto base = p.is_zero() ? p.to_projective() : rescaled(p, lambda);
    for (const fields::Repr256& k : scalars) {
      const auto want = double_and_add(p, k).to_affine();
      EXPECT_EQ(p.mul(k).to_affine(), want) << k.to_hex_text();
      EXPECT_EQ(base.mul_projective(k).to_affine(), want) << k.to_hex_text();
    }
  }
}

TYPED_TEST(GroupTest, AffineConversion) {
  using Proj = decltype(TypeParam().to_projective());
  SeededRandom rng(14);
  const TypeParam a = random_point<TypeParam>(rng);
  // Z = 1 keeps the coordinates.
  const Proj p = a.to_projective();
  const TypeParam back = p.to_affine();
  EXPECT_TRUE(back.x == a.x && back.y == a.y && !back.infinity);

  std::vector<Proj> points;
  for (int i = 0; i < 5; ++i) {
    points.push_back(rescaled(random_point<TypeParam>(rng), random_point<TypeParam>(rng).x));
    // Puts neutral elements at indices 2 and 5, between finite points. Were their Z = 0 to enter a
    // shared inversion product, it would spoil the neighbouring results too.
    if (i % 2 == 1) points.push_back(Proj::zero());
  }
  points.push_back(p);
  const std::vector<TypeParam> batch = Proj::batch_to_affine(points);
  ASSERT_EQ(batch.size(), points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    const TypeParam one = points[i].to_affine();
    // Compares the stored fields directly, so the coordinates kept for a neutral element must also
    // match those of the single conversion.
    EXPECT_TRUE(batch[i].infinity == one.infinity && batch[i].x == one.x && batch[i].y == one.y) << i;
  }
  EXPECT_TRUE(Proj::batch_to_affine({}).empty());
}

}  // namespace
}  // namespace kvolt::bls12_381
