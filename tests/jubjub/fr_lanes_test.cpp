/*
 * Runs the lane-parallel Fr arithmetic on the plain-array backend and compares it, lane by lane,
 * with the single-element Fr operators. Eight elements are packed into 52-bit limbs by load, pass
 * through the lane operations, and come back through unload, which canonicalises before decoding.
 * Inputs are packed both reduced and with r added in the odd lanes, so a result must not depend on
 * which representative an operand carries.
 */
#include <gtest/gtest.h>

#include <array>

#include "fields/fr_lane_form.hpp"
#include "jubjub_test_util.hpp"
#include "portable_lanes.hpp"

namespace kvolt::fields::lanes {
namespace {

using jubjub::testing::PortableLanes;
using L = FrLanes<PortableLanes>;
using LaneArray = std::array<std::array<std::uint64_t, kLanes>, kLimbs>;

// Eight elements with the edge values first; odd lanes are loaded in the
// lazy form x + r (below 2r), as the operations may hand them on.
std::array<Fr, kLanes> elements(primitives::RandomSource& rng) {
  std::array<Fr, kLanes> out = {Fr::zero(), Fr::one(), -Fr::one(), -Fr::one().doubled()};
  for (std::size_t i = 4; i < kLanes; ++i) out[i] = Fr::random(rng);
  return out;
}

L load(const std::array<Fr, kLanes>& x, bool lazy) {
  LaneArray limbs;
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    Repr256 v = from_limbs52(to_lane_form(x[lane]));
    // r is added to the whole 256-bit value before it is split, so carries across 52-bit limb
    // boundaries are already settled in the limbs.
    if (lazy && lane % 2 == 1) v.add_nocarry(FrParams::kModulus);
    const Limbs52 l = to_limbs52(v);
    // The array is transposed: the limb index comes first, so one row holds the same limb of all
    // lanes.
    for (std::size_t i = 0; i < kLimbs; ++i) limbs[i][lane] = l[i];
  }
  return L::load(limbs);
}

std::array<Fr, kLanes> unload(const L& x) {
  LaneArray limbs;
  x.canonical().store(limbs);
  std::array<Fr, kLanes> out;
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    Limbs52 l;
    for (std::size_t i = 0; i < kLimbs; ++i) l[i] = limbs[i][lane];
    // Canonical means strictly below r; a lane left at x + r fails here even though it stands for
    // the right element.
    EXPECT_TRUE(from_limbs52(l) < FrParams::kModulus);
    out[lane] = from_lane_form(l);
  }
  return out;
}

TEST(FrLanes, ArithmeticMatchesFrOnReducedAndLazyInputs) {
  jubjub::testing::SeededRandom rng(91);
  for (int iteration = 0; iteration < 8; ++iteration) {
    const auto a = elements(rng);
    auto b = elements(rng);
    // Without the swap lane 0 would only combine zero with zero. Now it pairs zero with a random
    // b, and lane 5 pairs a random a with zero.
    std::swap(b[0], b[5]);
    for (bool lazy : {false, true}) {
      // The flags are opposite, so in either pass exactly one operand has lazy odd lanes.
      const L x = load(a, lazy), y = load(b, !lazy);
      const auto product = unload(x * y), sum = unload(x + y), difference = unload(x - y);
      const auto negated = unload(-x), square = unload(x.squared());
      // Unreduced sums near the bounds the point formulas rely on: 4r by 4r
      // and 6r by 4r products, and a sum below 8r brought below 4r.
      const L sum4 = L::lazy_sum(x, y), difference4 = L::lazy_difference(x, y);
      // As elements this is (a + b) - a = b, which is why wide_product is compared with b * (a +
      // b).
      const L difference6 = L::lazy_difference(sum4, x);
      const auto lazy_product = unload(sum4 * difference4), wide_product = unload(difference6 * sum4);
      const auto lazy_square = unload(sum4.squared());
      // (a + b) + (a - b) = 2a, hence the comparison with a doubled.
      const auto halved = unload(L::lazy_sum(sum4, difference4).below_4r() * L::one());
      for (std::size_t i = 0; i < kLanes; ++i) {
        EXPECT_EQ(product[i], a[i] * b[i]) << "lane " << i;
        EXPECT_EQ(sum[i], a[i] + b[i]) << "lane " << i;
        EXPECT_EQ(difference[i], a[i] - b[i]) << "lane " << i;
        EXPECT_EQ(negated[i], -a[i]) << "lane " << i;
        EXPECT_EQ(square[i], a[i].squared()) << "lane " << i;
        EXPECT_EQ(lazy_product[i], (a[i] + b[i]) * (a[i] - b[i])) << "lane " << i;
        EXPECT_EQ(wide_product[i], b[i] * (a[i] + b[i])) << "lane " << i;
        EXPECT_EQ(halved[i], a[i].doubled()) << "lane " << i;
        EXPECT_EQ(lazy_square[i], (a[i] + b[i]).squared()) << "lane " << i;
      }
    }
  }
}

TEST(FrLanes, MasksCompareElementsNotRepresentations) {
  jubjub::testing::SeededRandom rng(92);
  const auto a = elements(rng);
  auto b = a;
  // a[2] is -1, so b[2] becomes 0 and lane 2 must compare as different.
  b[2] = b[2] + Fr::one();
  b[7] = Fr::random(rng);
  // a reduced against a lazy: equal elements in different forms.
  const auto equal = L::equal_mask(load(a, false), load(a, true));
  const auto differ = L::equal_mask(load(a, true), load(b, false));
  const auto zero = load(a, true).zero_mask();
  PortableLanes::V pick{};
  // Lanes 0, 3 and 6 get a full mask and take a; the others take b.
  for (std::size_t i = 0; i < kLanes; i += 3) pick[i] = ~std::uint64_t{0};
  const auto selected = unload(L::select(pick, load(a, true), load(b, false)));
  for (std::size_t i = 0; i < kLanes; ++i) {
    EXPECT_EQ(equal[i], ~std::uint64_t{0}) << "lane " << i;
    EXPECT_EQ(differ[i], (i == 2 || i == 7) ? 0 : ~std::uint64_t{0}) << "lane " << i;
    EXPECT_EQ(zero[i], i == 0 ? ~std::uint64_t{0} : 0) << "lane " << i;
    EXPECT_EQ(selected[i], i % 3 == 0 ? a[i] : b[i]) << "lane " << i;
  }
}

}  // namespace
}  // namespace kvolt::fields::lanes
