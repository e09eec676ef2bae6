// Rejection sampling of Fr and Fs elements.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "field_oracle.hpp"
#include "fields/fields.hpp"
#include "support/test_support.hpp"
#include "support/seeded_random.hpp"

namespace kvolt::fields {
namespace {

using test::modulus;
using test::to_mpz;
using test::to_repr;

// Typed over Fr and Fs, so each test below runs once per field with that field's own modulus, limb
// count and top-limb mask.
template <class F>
class RandomFieldTest : public ::testing::Test {};
using SampledFields = ::testing::Types<Fr, Fs>;
TYPED_TEST_SUITE(RandomFieldTest, SampledFields, test::FieldNames);

TYPED_TEST(RandomFieldTest, MasksSpareBitsAndRejectsValuesNotBelowTheModulus) {
  using F = TypeParam;
  using P = typename F::Params;
  const auto p = P::kModulus;
  // The top-limb bits that the mask clears.
  const std::uint64_t spare = ~P::kTopLimbMask;
  // Draw 1: exactly p once the spare bits are cleared (rejected).
  // Draw 2: p - 1 with every spare bit set (accepted as p - 1 after masking).
  std::vector<std::uint64_t> words(p.limbs.begin(), p.limbs.end());
  // p has no spare bits set, so masking gives back exactly p, the smallest value that must be
  // rejected.
  words.back() |= spare;
  auto p_minus_1 = p;
  p_minus_1.sub_noborrow(Repr256::from_u64(1));
  // Only the last limb receives the spare bits. Without masking this draw would compare above p
  // and be rejected as well.
  for (std::size_t i = 0; i < F::kLimbs; ++i) words.push_back(p_minus_1.limbs[i] | (i + 1 == F::kLimbs ? spare : 0));
  test::ScriptedRandom rng(words);
  const F x = F::random(rng);
  // Two full draws show that the first was refused and the second accepted.
  EXPECT_EQ(rng.words_taken(), 2 * F::kLimbs);
  EXPECT_EQ(x.montgomery(), p_minus_1) << "accepted limbs are the stored form";
  EXPECT_EQ(F::characteristic(), p);
}

TYPED_TEST(RandomFieldTest, SamplesAreInRangeAndVary) {
  using F = TypeParam;
  // Limb vectors serve as set keys, so a repeated sample collapses into one entry and the final
  // size falls short.
  std::set<std::vector<std::uint64_t>> seen;
  for (std::size_t i = 0; i < kvolt::test::iterations(); ++i) {
    const F x = F::random(kvolt::test::random());
    ASSERT_LT(x.montgomery(), F::Params::kModulus);
    seen.emplace(x.montgomery().limbs.begin(), x.montgomery().limbs.end());
  }
  EXPECT_EQ(seen.size(), kvolt::test::iterations());
}

}  // namespace
}  // namespace kvolt::fields
