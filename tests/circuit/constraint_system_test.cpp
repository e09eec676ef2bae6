// The constraint-system interface and the testing constraint system.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "circuit/constraint_system.hpp"
#include "circuit/test_constraint_system.hpp"

namespace kvolt::circuit {
namespace {

Fr fr(std::uint64_t v) { return Fr::from_u64(v); }

TEST(LinearCombination, KeepsTermsInOrderWithoutMerging) {
  const Variable x = Variable::aux(3);
  // Two terms for x, with coefficients 1 and 2, then the constant. They stay three terms although
  // x could be collected into 3x.
  LinearCombination lc = LinearCombination::of(x).add(x, fr(2)).sub(Variable::one());
  ASSERT_EQ(lc.size(), 3u);
  EXPECT_EQ(lc.terms()[0].variable, x);
  EXPECT_EQ(lc.terms()[1].coeff, fr(2));
  EXPECT_EQ(lc.terms()[2].variable, Variable::one());
  // Subtraction is stored as a negated coefficient.
  EXPECT_EQ(lc.terms()[2].coeff, -Fr::one());

  // x = 5, one = 1: 5 + 10 - 1.
  Fr value = lc.evaluate([](Variable v) { return v.is_input() ? Fr::one() : fr(5); });
  EXPECT_EQ(value, fr(14));
  // Scaling by 3 multiplies the whole sum: 3 * 14 = 42.
  EXPECT_EQ(lc.scaled(fr(3)).evaluate([](Variable v) { return v.is_input() ? Fr::one() : fr(5); }), fr(42));
  // With no terms the sum is zero, whatever the lookup would return.
  EXPECT_EQ(LinearCombination().evaluate([](Variable) { return Fr::one(); }), Fr::zero());
}

// Combinations that outgrow the terms held inline (built term by term, by
// appending another combination, by appending themselves) keep every term in
// order; a copy taken before growing is unchanged by it.
TEST(LinearCombination, GrowsPastInlineTermsInOrder) {
  // Each term uses the same number as coefficient and as variable index, so one list of numbers
  // checks both. The size assertion returns from this lambda only; the checks after it still run.
  auto check = [](const LinearCombination& lc, const std::vector<std::uint64_t>& coeffs, const char* what) {
    ASSERT_EQ(lc.size(), coeffs.size()) << what;
    for (std::size_t i = 0; i < coeffs.size(); ++i) {
      EXPECT_EQ(lc.terms()[i].coeff, fr(coeffs[i])) << what << " term " << i;
      EXPECT_EQ(lc.terms()[i].variable, Variable::aux(coeffs[i])) << what << " term " << i;
    }
  };
  LinearCombination lc;
  std::vector<std::uint64_t> want;
  LinearCombination before_spill;
  for (std::uint64_t k = 1; k <= 9; ++k) {
    // At this point lc holds the terms 1 to 3. If the copy shared storage with lc, the later
    // additions could show through it.
    if (k == 4) before_spill = lc;
    lc.add(Variable::aux(k), fr(k));
    want.push_back(k);
  }
  check(lc, want, "term by term");
  check(before_spill, {1, 2, 3}, "copy before growing");

  LinearCombination small = LinearCombination::of(Variable::aux(10), fr(10)).add(Variable::aux(11), fr(11));
  // The short operand is on the left, so its terms come first, and it must come out of the
  // addition unchanged.
  LinearCombination joined = small + lc;
  check(joined, {10, 11, 1, 2, 3, 4, 5, 6, 7, 8, 9}, "inline + heap");
  check(small, {10, 11}, "left operand of +");

  LinearCombination self = small;
  // The source is also the destination, so the append must not read terms from storage that growth
  // has just replaced, nor chase its own end. The second call sees the already doubled list: 2, 4,
  // then 8 terms.
  self.add(self).add(self);
  check(self, {10, 11, 10, 11, 10, 11, 10, 11}, "appended to itself");
  LinearCombination moved = std::move(self);
  check(moved, {10, 11, 10, 11, 10, 11, 10, 11}, "moved");
}

TEST(ProvingError, NamesAreTheVariantNames) {
  EXPECT_STREQ(ProvingError(ProvingErrorKind::AssignmentMissing).what(), "AssignmentMissing");
  EXPECT_STREQ(ProvingError(ProvingErrorKind::UnconstrainedVariable).what(), "UnconstrainedVariable");
  // The text given to io is available through detail only; what stays the bare variant name.
  ProvingError io = ProvingError::io("expected more bases from source");
  EXPECT_EQ(io.kind(), ProvingErrorKind::IoError);
  EXPECT_STREQ(io.what(), "IoError");
  EXPECT_EQ(io.detail(), "expected more bases from source");
}

// x * y = z with z given; returns the system after one constraint.
void product(TestConstraintSystem& cs, std::uint64_t x, std::uint64_t y, std::uint64_t z) {
  // The namespace lasts as long as this object. Inner is declared later and so destroyed first,
  // which closes the two in the right order and lets product be called repeatedly on one system.
  Namespace outer(cs, "outer");
  Variable vx = cs.alloc("x", [&] { return fr(x); });
  Variable vy = cs.alloc("y", [&] { return fr(y); });
  // Each call therefore adds two auxiliary variables and one public input.
  Variable vz = cs.alloc_input("z", [&] { return fr(z); });
  // The index is joined to the name with a space, which gives the path outer/inner 7/product.
  Namespace inner(cs, "inner", 7);
  cs.enforce("product", LinearCombination::of(vx), LinearCombination::of(vy), LinearCombination::of(vz));
}

TEST(TestConstraintSystem, CountsAndReportsFirstUnsatisfiedByPath) {
  TestConstraintSystem cs;
  product(cs, 3, 4, 12);
  EXPECT_TRUE(cs.is_satisfied());
  EXPECT_EQ(cs.num_constraints(), 1u);
  EXPECT_EQ(cs.num_inputs(), 2u);  // the constant one and z
  EXPECT_EQ(cs.num_aux(), 2u);
  EXPECT_EQ(cs.public_inputs(), std::vector<Fr>{fr(12)});
  EXPECT_EQ(cs.value(Variable::one()), Fr::one());

  // Repeats the same names on the same system, so paths needn't be unique. The wrong products are
  // accepted when added and are noticed only by the check.
  product(cs, 3, 4, 13);
  product(cs, 3, 4, 14);
  EXPECT_FALSE(cs.is_satisfied());
  EXPECT_EQ(cs.which_is_unsatisfied(), "outer/inner 7/product");
  EXPECT_EQ(cs.num_constraints(), 3u);
}

TEST(TestConstraintSystem, FailedValueAllocatesNothing) {
  TestConstraintSystem cs;
  std::optional<Fr> absent;
  // The closure throws before a value exists, and the count below shows that no variable is left
  // behind.
  EXPECT_THROW(cs.alloc("v", [&] { return assigned(absent); }), ProvingError);
  EXPECT_EQ(cs.num_aux(), 0u);
  // No namespace is open here, so there is nothing to pop.
  EXPECT_THROW(cs.pop_namespace(), InternalFailure);
}

TEST(TestConstraintSystem, SetValueRechecksFromTheStart) {
  TestConstraintSystem cs(true);
  product(cs, 3, 4, 12);
  product(cs, 5, 6, 30);
  ASSERT_TRUE(cs.is_satisfied());
  // Each product allocates its x and then its y, so auxiliary 2 is the second product's x. The
  // product becomes 7 * 6 = 42 against 30.
  cs.set_value(Variable::aux(2), fr(7));
  EXPECT_EQ(cs.which_is_unsatisfied(), "outer/inner 7/product");
  // With the old value back the system holds again, so an earlier failure must not be remembered.
  cs.set_value(Variable::aux(2), fr(5));
  EXPECT_TRUE(cs.is_satisfied());
  EXPECT_EQ(cs.recorded().size(), 2u);
}

TEST(TestConstraintSystem, DigestDependsOnShapeNotOnValuesOrNames) {
  // Builds one constraint with a chosen value, name, coefficient and side order. The constraint
  // isn't satisfied, as 2 * 1 is not 0, which doesn't matter: the digest is taken without checking
  // it.
  auto digest = [](std::uint64_t value, std::string_view name, Fr coeff, bool swap) {
    TestConstraintSystem cs;
    Namespace ns(cs, name);
    Variable x = cs.alloc("x", [&] { return fr(value); });
    LinearCombination a = LinearCombination::of(x, coeff);
    LinearCombination b = LinearCombination::of(Variable::one());
    cs.enforce(name, swap ? b : a, swap ? a : b, {});
    return cs.system_digest();
  };
  const auto base = digest(1, "a", fr(2), false);
  EXPECT_EQ(base, digest(9, "other", fr(2), false));
  EXPECT_NE(base, digest(1, "a", fr(3), false));
  // Swapping the two factors describes the same product, yet it counts as a different system.
  EXPECT_NE(base, digest(1, "a", fr(2), true));
}

}  // namespace
}  // namespace kvolt::circuit
