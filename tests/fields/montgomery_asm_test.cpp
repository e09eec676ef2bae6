// The x86-64 Montgomery routines against the portable ones on the same edge
// and random operands.
#include <gtest/gtest.h>

#include <vector>

#include "field_oracle.hpp"
#include "fields/fields.hpp"
#include "support/test_support.hpp"

namespace kvolt::fields {
namespace {

#if defined(KVOLT_FIELD_ASM)

template <class F>
class MontgomeryAsmTest : public ::testing::Test {};
using AllFields = ::testing::Types<Fr, Fs, Fq>;
TYPED_TEST_SUITE(MontgomeryAsmTest, AllFields, test::FieldNames);

// Operand pairs, taken directly as stored limbs: every pair of edge values,
// then random pairs.
template <class F>
std::vector<std::pair<Limbs<typename F::Params>, Limbs<typename F::Params>>> operand_pairs() {
  std::vector<Limbs<typename F::Params>> edges;
  for (const auto& v : test::edge_values<F>()) edges.push_back(test::to_repr<F::kLimbs>(v).limbs);
  std::vector<std::pair<Limbs<typename F::Params>, Limbs<typename F::Params>>> out;
  for (const auto& a : edges)
    for (const auto& b : edges) out.emplace_back(a, b);
  test::OracleRandom rng(30);
  const mpz_class p = test::modulus<F>();
  for (std::size_t i = 0; i < kvolt::test::iterations() * 64; ++i)
    out.emplace_back(test::to_repr<F::kLimbs>(rng.below(p)).limbs, test::to_repr<F::kLimbs>(rng.below(p)).limbs);
  return out;
}

TYPED_TEST(MontgomeryAsmTest, MatchesPortable) {
  using P = typename TypeParam::Params;
  if (!field_asm_active()) GTEST_SKIP() << "CPU lacks BMI2/ADX";
  for (const auto& [a, b] : operand_pairs<TypeParam>()) {
    Limbs<P> want{}, got{};
    mont_mul_portable<P>(want, a, b);
    mont_mul_adx<P>(got, a, b);
    ASSERT_EQ(got, want) << "mul " << test::to_mpz(a).get_str(16) << " " << test::to_mpz(b).get_str(16);
    mont_square_portable<P>(want, a);
    mont_square_adx<P>(got, a);
    ASSERT_EQ(got, want) << "square " << test::to_mpz(a).get_str(16);
    got = a;  // output aliasing both inputs
    mont_mul_adx<P>(got, got, got);
    ASSERT_EQ(got, want) << "aliased mul " << test::to_mpz(a).get_str(16);
    got = b;
    mont_square_adx<P>(got, got);
    mont_square_portable<P>(want, b);
    ASSERT_EQ(got, want) << "aliased square " << test::to_mpz(b).get_str(16);
  }
}

#endif  // KVOLT_FIELD_ASM

}  // namespace
}  // namespace kvolt::fields
