// Double-width products, their Montgomery reduction and the wide subtraction
// against GMP integers, and the x86-64 routines against the portable ones.
#include <gtest/gtest.h>

#include <vector>

#include "field_oracle.hpp"
#include "fields/fields.hpp"
#include "support/test_support.hpp"

namespace kvolt::fields {
namespace {

template <class F>
class WideTest : public ::testing::Test {};
using AllFields = ::testing::Types<Fr, Fs, Fq>;
TYPED_TEST_SUITE(WideTest, AllFields, test::FieldNames);

template <class F>
using WideOf = Wide<typename F::Params>;

template <class F>
WideOf<F> to_wide(const mpz_class& v) {
  return test::to_repr<2 * F::kLimbs>(v).limbs;
}

// Every single-width operand value worth a product: the field's edge values,
// the unreduced sums' range up to 2p - 1, R - 1, then random values below R.
template <class F>
std::vector<mpz_class> operands() {
  const mpz_class p = test::modulus<F>(), r = test::radix<F>();
  std::vector<mpz_class> out = test::edge_values<F>();
  for (const mpz_class& v : std::vector<mpz_class>{p, p + 1, 2 * p - 1, r - 1}) out.push_back(v);
  test::OracleRandom rng(40);
  for (std::size_t i = 0; i < kvolt::test::iterations(); ++i) out.push_back(rng.below(r));
  return out;
}

// Reduction inputs below p*R: the ends of the range, words of all ones at the
// top and at the bottom (carries through every word), products of operands
// that stay in range, then random values.
template <class F>
std::vector<mpz_class> reduction_inputs() {
  const mpz_class p = test::modulus<F>(), r = test::radix<F>();
  std::vector<mpz_class> out = {0, 1, p, p * p, p * r - 1, p * r - r, (p - 1) * r, r - 1, (p - 1) * r + (r - 1) / 2};
  for (const mpz_class& a : operands<F>())
    for (const mpz_class& b : std::vector<mpz_class>{p - 1, 2 * p - 1, 2})
      if (a * b < p * r) out.push_back(a * b);
  test::OracleRandom rng(41);
  for (std::size_t i = 0; i < kvolt::test::iterations() * 8; ++i) out.push_back(rng.below(p * r));
  return out;
}

TYPED_TEST(WideTest, ProductIsTheIntegerProduct) {
  using P = typename TypeParam::Params;
  const std::vector<mpz_class> xs = operands<TypeParam>();
  for (const mpz_class& a : xs) {
    for (const mpz_class& b : xs) {
      const auto al = test::to_repr<TypeParam::kLimbs>(a).limbs, bl = test::to_repr<TypeParam::kLimbs>(b).limbs;
      WideOf<TypeParam> want = to_wide<TypeParam>(a * b), got{};
      mul_wide_portable<P>(got, al, bl);
      ASSERT_EQ(got, want) << "portable " << a.get_str(16) << " * " << b.get_str(16);
      mul_wide<P>(got, al, bl);
      ASSERT_EQ(got, want) << "dispatched " << a.get_str(16) << " * " << b.get_str(16);
#if defined(KVOLT_FIELD_ASM)
      if constexpr (P::kLimbs == 6) {
        if (field_asm_active()) {
          got = {};
          mul_wide_adx<P>(got, al, bl);
          ASSERT_EQ(got, want) << "asm " << a.get_str(16) << " * " << b.get_str(16);
        }
      }
#endif
    }
  }
}

TYPED_TEST(WideTest, ReductionDividesByRModP) {
  using P = typename TypeParam::Params;
  const mpz_class p = test::modulus<TypeParam>();
  mpz_class r_inv;
  const mpz_class r = test::radix<TypeParam>();
  ASSERT_NE(mpz_invert(r_inv.get_mpz_t(), r.get_mpz_t(), p.get_mpz_t()), 0);
  for (const mpz_class& t : reduction_inputs<TypeParam>()) {
    const WideOf<TypeParam> tw = to_wide<TypeParam>(t);
    const mpz_class want = (t * r_inv) % p;
    Limbs<P> got{};
    mont_reduce_portable<P>(got, tw);
    ASSERT_EQ(test::to_mpz(got), want) << "portable " << t.get_str(16);
    mont_reduce<P>(got, tw);
    ASSERT_EQ(test::to_mpz(got), want) << "dispatched " << t.get_str(16);
#if defined(KVOLT_FIELD_ASM)
    if constexpr (P::kLimbs == 6) {
      if (field_asm_active()) {
        got = {};
        mont_reduce_adx<P>(got, tw);
        ASSERT_EQ(test::to_mpz(got), want) << "asm " << t.get_str(16);
      }
    }
#endif
    // In place on an element: its stored limbs become t * R^-1 mod p.
    TypeParam x = TypeParam::one();
    x.assign_reduced(tw);
    ASSERT_EQ(test::to_mpz(x.montgomery()), want);
  }
}

TYPED_TEST(WideTest, WideSubtractionStaysCongruentAndInRange) {
  using P = typename TypeParam::Params;
  const mpz_class p = test::modulus<TypeParam>(), pr = p * test::radix<TypeParam>();
  test::OracleRandom rng(42);
  std::vector<std::pair<mpz_class, mpz_class>> cases = {{0, 0}, {0, pr - 1}, {pr - 1, 0}, {1, 2}, {pr - 1, pr - 1}};
  for (std::size_t i = 0; i < kvolt::test::iterations(); ++i) cases.emplace_back(rng.below(pr), rng.below(pr));
  for (const auto& [a, b] : cases) {
    WideOf<TypeParam> d = to_wide<TypeParam>(a);
    sub_wide_mod<P>(d, to_wide<TypeParam>(b));
    const mpz_class got = test::to_mpz(d);
    EXPECT_LT(got, pr) << a.get_str(16) << " - " << b.get_str(16);
    EXPECT_EQ(got, a >= b ? mpz_class(a - b) : mpz_class(a - b + pr));
    if (a >= b) {
      WideOf<TypeParam> e = to_wide<TypeParam>(a);
      sub_wide<P>(e, to_wide<TypeParam>(b));
      EXPECT_EQ(test::to_mpz(e), a - b);
    }
  }
  // Unreduced sums: below 2p for operands below p, no carry dropped.
  const auto pm1 = test::to_repr<TypeParam::kLimbs>(p - 1).limbs;
  EXPECT_EQ(test::to_mpz(add_unreduced<P>(pm1, pm1)), 2 * p - 2);
}

}  // namespace
}  // namespace kvolt::fields
