#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "fields/constant_time_sqrt.hpp"
#include "fields/fr_lane_form.hpp"
#include "jubjub/batch.hpp"
#include "jubjub/curve.hpp"
#include "jubjub/lanes_ifma.hpp"
#include "jubjub_test_util.hpp"
#include "portable_lanes.hpp"

namespace kvolt::jubjub {
namespace {

using testing::random_point;
using testing::SeededRandom;

// Counts around a lane group of 8: empty, a single input, a partial group,
// one full group, one more, and several groups with a partial tail.
constexpr std::array<std::size_t, 6> kCounts = {0, 1, 3, 8, 9, 19};

// Scalars with the recoding's edge cases first (0, 1, -1, a run of top
// digits), then random ones.
std::vector<Fs> scalars(primitives::RandomSource& rng, std::size_t n) {
  std::vector<Fs> out;
  const std::array<Fs, 3> edges = {Fs::zero(), Fs::one(), -Fs::one()};
  for (std::size_t i = 0; i < n; ++i) out.push_back(i < edges.size() ? edges[i] : Fs::random(rng));
  return out;
}

std::vector<PrimeOrderPoint> points(primitives::RandomSource& rng, std::size_t n) {
  std::vector<PrimeOrderPoint> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(i == 1 ? PrimeOrderPoint::zero() : random_point(rng));
  return out;
}

// Which kernels the batched routines run on: this CPU's own choice, the
// portable lanes, or the vector lanes (where the CPU has them), the last two
// for every count.
enum class Kernels { Default, Portable, Ifma };

class JubjubBatch : public ::testing::TestWithParam<Kernels> {
 protected:
  void SetUp() override {
    switch (GetParam()) {
      case Kernels::Default:
        break;
      case Kernels::Portable:
        kernels_ = &testing::kPortableKernels;
        batch::use_lane_kernels_for_testing(kernels_);
        break;
      case Kernels::Ifma:
#if defined(KVOLT_LANES_IFMA)
        if (lanes::cpu_has_ifma()) {
          ifma_ = lanes::kIfmaKernels;
          ifma_.min_inputs = 1;
          kernels_ = &ifma_;
          batch::use_lane_kernels_for_testing(kernels_);
          break;
        }
#endif
        GTEST_SKIP() << "no AVX-512 IFMA on this CPU";
    }
  }
  void TearDown() override { batch::use_lane_kernels_for_testing(nullptr); }

  const lanes::LaneKernels* kernels_ = nullptr;  // the lanes under test, if any

 private:
  lanes::LaneKernels ifma_{};
};

INSTANTIATE_TEST_SUITE_P(Kernels, JubjubBatch, ::testing::Values(Kernels::Default, Kernels::Portable, Kernels::Ifma),
                         [](const auto& info) {
                           switch (info.param) {
                             case Kernels::Default: return "Default";
                             case Kernels::Portable: return "Portable";
                             default: return "Ifma";
                           }
                         });

TEST_P(JubjubBatch, MulAndToAffineMatchSingleRoutines) {
  SeededRandom rng(81);
  for (std::size_t n : kCounts) {
    const std::vector<Fs> k = scalars(rng, n);
    const std::vector<PrimeOrderPoint> p = points(rng, n);
    std::vector<PrimeOrderPoint> product(n);
    batch::mul(k, p, product);
    std::vector<EdwardsAffine> affine(n);
    batch::to_affine(product, affine);
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(product[i], p[i].mul(k[i])) << "n " << n << " input " << i;
      EXPECT_EQ(affine[i], product[i].to_affine()) << "n " << n << " input " << i;
    }
  }
}

TEST_P(JubjubBatch, HashesAndFixedBaseMatchSingleRoutines) {
  SeededRandom rng(82);
  for (std::size_t n : kCounts) {
    // Diversifier-sized tags; about half of them hash to no point.
    std::vector<std::array<std::uint8_t, 11>> tag_bytes(n);
    std::vector<util::ByteSpan> tags;
    for (auto& t : tag_bytes) {
      rng.fill(t);
      tags.emplace_back(t);
    }
    std::vector<MaskedPoint> hashed(n);
    batch::group_hash_ct(tags, kDiversifierPersonalization, hashed);

    std::vector<std::array<bool, 582>> bit_arrays(n);
    std::vector<std::span<const bool>> inputs;
    for (auto& bits : bit_arrays) {
      for (bool& b : bits) b = (rng.next_u32() & 1) != 0;
      inputs.emplace_back(bits);
    }
    std::vector<PrimeOrderPoint> pedersen(n);
    batch::pedersen_hash_ct(Personalization::note_commitment(), inputs, pedersen);

    const std::vector<Fs> k = scalars(rng, n);
    std::vector<PrimeOrderPoint> fixed(n);
    batch::fixed_base_mul(FixedGenerator::G_note_rand, k, fixed);

    for (std::size_t i = 0; i < n; ++i) {
      const MaskedPoint single = group_hash_ct(tags[i], kDiversifierPersonalization);
      EXPECT_EQ(hashed[i].valid, single.valid) << "n " << n << " input " << i;
      EXPECT_EQ(hashed[i].point, single.point) << "n " << n << " input " << i;
      EXPECT_EQ(pedersen[i], pedersen_hash_ct(Personalization::note_commitment(), inputs[i]));
      EXPECT_EQ(fixed[i], fixed_base_mul(FixedGenerator::G_note_rand, k[i]));
    }
  }
}

// Lengths whose walks end in every way: no input bits, a partial first
// chunk, a pair cut short, a chunk left alone at a segment's end, the most
// bits there are generators for.
TEST_P(JubjubBatch, PedersenHashOfEveryWalkShapeMatchesSingleRoutine) {
  SeededRandom rng(83);
  for (std::size_t length : {0, 1, 2, 4, 183, 939}) {
    std::vector<std::array<bool, kPedersenMaxInputBits>> bits(9);
    std::vector<std::span<const bool>> inputs;
    for (auto& b : bits) {
      for (bool& x : b) x = (rng.next_u32() & 1) != 0;
      inputs.emplace_back(b.data(), length);
    }
    std::vector<PrimeOrderPoint> out(inputs.size());
    batch::pedersen_hash_ct(Personalization::merkle_tree(5), inputs, out);
    for (std::size_t i = 0; i < inputs.size(); ++i)
      EXPECT_EQ(out[i], pedersen_hash_ct(Personalization::merkle_tree(5), inputs[i])) << "length " << length;
  }
}

// The group hash's lane kernel on y values no digest is known to give: y = 1
// (ratio 0, the neutral point), y = 0 and y = -1 (points of order 4 and 2,
// neutral after the cofactor), a y whose ratio is not a square, and valid
// ones, with both signs of x.
TEST_P(JubjubBatch, GroupHashKernelMatchesScalarOnEdgeCoordinates) {
  if (kernels_ == nullptr) GTEST_SKIP() << "the default choice has no kernel to call";
  SeededRandom rng(84);
  const Fr d = curve_constants().curve_d;
  auto ratio = [&](const Fr& y) { return fields::sqrt_ratio_ct(y.squared() - Fr::one(), d * y.squared() + Fr::one()); };
  std::array<Fr, lanes::kLanes> ys = {Fr::one(), Fr::zero(), -Fr::one()};
  do ys[3] = Fr::random(rng);
  while (ratio(ys[3]).is_square != 0);
  for (std::size_t i = 4; i < ys.size(); ++i) {
    do ys[i] = Fr::random(rng);
    while (ratio(ys[i]).is_square == 0);
  }
  lanes::GroupHashLanes in{};
  for (std::size_t lane = 0; lane < ys.size(); ++lane) {
    const auto l = fields::lanes::to_lane_form(ys[lane]);
    for (std::size_t i = 0; i < l.size(); ++i) in.y[i][lane] = l[i];
    in.sign[lane] = lane % 2;
  }
  lanes::GroupHashResult result;
  kernels_->group_hash(lanes::lane_constants(), in, result);
  for (std::size_t lane = 0; lane < ys.size(); ++lane) {
    const auto root = ratio(ys[lane]);
    EXPECT_EQ(result.is_square[lane], root.is_square) << "lane " << lane;
    if (root.is_square == 0) continue;
    Fr x = root.root;
    if (x.canonical_low_bit() != lane % 2) x = -x;
    const PrimeOrderPoint expected = EdwardsPoint::from_extended_unchecked(x, ys[lane], x * ys[lane], Fr::one()).clear_cofactor();
    auto coordinate = [&](const lanes::LaneField& f) {
      fields::lanes::Limbs52 l;
      for (std::size_t i = 0; i < l.size(); ++i) l[i] = f[i][lane];
      return fields::lanes::from_lane_form(l);
    };
    const PrimeOrderPoint got = PrimeOrderPoint::from_extended_unchecked(
        coordinate(result.point.x), coordinate(result.point.y), coordinate(result.point.t), coordinate(result.point.z));
    EXPECT_EQ(got, expected) << "lane " << lane;
    EXPECT_EQ(result.neutral[lane], expected.is_zero() ? ~std::uint64_t{0} : 0) << "lane " << lane;
    EXPECT_EQ(expected.is_zero(), lane < 3) << "lane " << lane;
  }
}

// The subgroup check on points of every order the 8-torsion gives (1, 2, 4,
// 8), on prime-order points and on prime-order points plus torsion, each
// count's inputs taken in turn from that list: only the torsion-free ones
// pass, as the constant-time and the variable-time single routines say.
TEST_P(JubjubBatch, CheckPrimeOrderMatchesSingleRoutine) {
  SeededRandom rng(85);
  EdwardsPoint t8;
  do {
    std::optional<EdwardsPoint> p;
    while (!p) p = EdwardsPoint::recover_from_y(Fr::random(rng), (rng.next_u32() & 1) != 0);
    t8 = p->mul(Fs::characteristic());
  } while (t8.doubled().doubled().is_zero());
  std::vector<EdwardsPoint> candidates;
  std::vector<bool> prime;
  EdwardsPoint torsion = EdwardsPoint::zero();
  for (int k = 0; k < 8; ++k) {
    const PrimeOrderPoint p = random_point(rng);
    candidates.insert(candidates.end(), {torsion, EdwardsPoint(p) + torsion});
    prime.insert(prime.end(), {k == 0, k == 0});
    torsion = torsion + t8;
  }
  for (std::size_t n : kCounts) {
    for (std::size_t offset : {std::size_t{0}, std::size_t{5}}) {
      std::vector<EdwardsPoint> in;
      for (std::size_t i = 0; i < n; ++i) in.push_back(candidates[(offset + i) % candidates.size()]);
      std::vector<std::optional<PrimeOrderPoint>> out(n);
      batch::check_prime_order_vartime(in, out);
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t c = (offset + i) % candidates.size();
        ASSERT_EQ(in[i].check_prime_order().has_value(), prime[c]) << "candidate " << c;
        ASSERT_EQ(in[i].check_prime_order_vartime().has_value(), prime[c]) << "candidate " << c;
        ASSERT_EQ(out[i].has_value(), prime[c]) << "n " << n << " candidate " << c;
        if (out[i]) {
          EXPECT_EQ(EdwardsPoint(*out[i]), in[i]);
        }
      }
    }
  }
}

TEST(JubjubBatch, MismatchedCountsAreInternalFailures) {
  std::vector<Fs> k(2);
  std::vector<PrimeOrderPoint> p(3), out(3);
  EXPECT_THROW(batch::mul(k, p, out), InternalFailure);
  std::vector<EdwardsAffine> affine(2);
  EXPECT_THROW(batch::to_affine(p, affine), InternalFailure);
  std::vector<EdwardsPoint> q(3);
  std::vector<std::optional<PrimeOrderPoint>> checked(2);
  EXPECT_THROW(batch::check_prime_order_vartime(q, checked), InternalFailure);
}

}  // namespace
}  // namespace kvolt::jubjub
