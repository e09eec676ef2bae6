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
  const mpz_class p = test::modulus<F>();
  std::vector<Limbs<typename F::Params>> edges;
  for (const auto& v : test::edge_values<F>()) edges.push_back(test::to_repr<F::kLimbs>(v).limbs);
  // Squares with runs of all-one words near the top: reducing them carries
  // through every upper word, which random operands almost never do. The
  // square root of T = 2^(64(2N-1)) + (all-one words k..2N-2) + 2^63 at word
  // k-1 squares to within 2^(32N+1) of T, so those words stay all ones.
  constexpr unsigned kWords = 2 * F::kLimbs;
  for (unsigned k = F::kLimbs; k + 1 < kWords; ++k) {
    mpz_class t = mpz_class(1) << (64 * (kWords - 1));
    for (unsigned w = k; w + 1 < kWords; ++w) t += mpz_class("ffffffffffffffff", 16) << (64 * w);
    t += mpz_class(1) << (64 * (k - 1) + 63);
    mpz_class root;
    mpz_sqrt(root.get_mpz_t(), t.get_mpz_t());
    if (root < p) edges.push_back(test::to_repr<F::kLimbs>(root).limbs);
  }
  std::vector<std::pair<Limbs<typename F::Params>, Limbs<typename F::Params>>> out;
  for (const auto& a : edges)
    for (const auto& b : edges) out.emplace_back(a, b);
  test::OracleRandom rng(30);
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
