// Allocated bits, boolean terms and bit decompositions.
#include <gtest/gtest.h>

#include "circuit/boolean.hpp"
#include "circuit/test_constraint_system.hpp"
#include "circuit_test_util.hpp"
#include "support/test_support.hpp"

namespace kvolt::circuit {
namespace {

using testing::SeededRandom;

// A gadget paired with the plain function on bools that it must agree with. Both are bare function
// pointers, so an expected function can't capture any state.
struct BitOp {
  const char* name;
  BitVariable (*op)(ConstraintSystem&, const BitVariable&, const BitVariable&);
  bool (*expected)(bool, bool);
};

// Argument order matters for and_not alone: it negates the second operand, so among the four
// inputs only a = 1, b = 0 gives true. A new row must cost one constraint and one auxiliary
// variable, because the test below fixes the totals for every row.
const BitOp kBitOps[] = {
    {"xor", BitVariable::xor_, [](bool a, bool b) { return a != b; }},
    {"and", BitVariable::and_, [](bool a, bool b) { return a && b; }},
    {"and_not", BitVariable::and_not, [](bool a, bool b) { return a && !b; }},
    {"nor", BitVariable::nor, [](bool a, bool b) { return !a && !b; }},
};

TEST(BitVariable, OperationsComputeTheirTruthTableAndRejectTheOppositeResult) {
  for (const BitOp& op : kBitOps) {
    for (int a = 0; a < 2; ++a) {
      for (int b = 0; b < 2; ++b) {
        SCOPED_TRACE(std::string(op.name) + " " + std::to_string(a) + std::to_string(b));
        // Built with true, as in the other tests that overwrite a value and then check the system
        // again.
        TestConstraintSystem cs(true);
        BitVariable va = BitVariable::alloc(cs, a == 1);
        BitVariable vb = BitVariable::alloc(cs, b == 1);
        BitVariable c = op.op(cs, va, vb);
        EXPECT_EQ(c.value, op.expected(a, b));
        // One boolean constraint for each operand plus a single one for the operation. The result
        // gets no boolean constraint of its own, since its defining relation already forces a bit
        // when both operands are bits.
        EXPECT_EQ(cs.num_constraints(), 3u);
        EXPECT_EQ(cs.num_aux(), 3u);
        EXPECT_TRUE(cs.is_satisfied());
        // The forged result is still 0 or 1, so it is the operation's own constraint that has to
        // fail. For and with inputs 1 and 1, c goes from 1 to 0 while both operands stay as they
        // were.
        cs.set_value(c.variable, op.expected(a, b) ? Fr::zero() : Fr::one());
        EXPECT_FALSE(cs.is_satisfied());
      }
    }
  }
}

TEST(BitVariable, BooleanConstraintRejectsNonBits) {
  TestConstraintSystem cs(true);
  BitVariable v = BitVariable::alloc(cs, true);
  // The allocation itself was honest. The value 2 is put in afterwards, because alloc takes a bool
  // and could not express it.
  cs.set_value(v.variable, Fr::from_u64(2));
  EXPECT_EQ(cs.which_is_unsatisfied(), "boolean constraint");

  // The conditional form forbids 1 exactly when the must-be-false bit is 1.
  for (int m = 0; m < 2; ++m) {
    for (int c = 0; c < 2; ++c) {
      TestConstraintSystem k;
      BitVariable must = BitVariable::alloc(k, m == 1);
      // The returned bit is dropped, as only the constraint matters. An ordinary boolean
      // constraint would accept both values of c, so the rejection of m = 1, c = 1 can only come
      // from the condition.
      BitVariable::alloc_conditionally(k, c == 1, must);
      EXPECT_EQ(k.is_satisfied(), !(m == 1 && c == 1)) << m << c;
    }
  }
}

// A value can be absent in two ways: no bit is given to alloc, or an operand names a real variable
// but carries no value. Both end in a ProvingError.
TEST(BitVariable, MissingValueFailsAllocation) {
  TestConstraintSystem cs;
  EXPECT_THROW(BitVariable::alloc(cs, std::nullopt), ProvingError);
  BitVariable a = BitVariable::alloc(cs, true);
  BitVariable unknown{a.variable, std::nullopt};
  try {
    BitVariable::xor_(cs, a, unknown);
    // By default FAIL records the failure and returns from the test instead of throwing, so the
    // catch below doesn't swallow it.
    FAIL() << "xor of an unknown bit allocated";
  } catch (const ProvingError& e) {
    EXPECT_EQ(e.kind(), ProvingErrorKind::AssignmentMissing);
  }
}

// Lists the two constants as separate kinds, so that a loop over the enumerators reaches both
// without needing the bit argument.
enum class TermKind { False, True, Is, Not };
const char* kind_name(TermKind k) {
  switch (k) {
    case TermKind::False: return "Constant(false)";
    case TermKind::True: return "Constant(true)";
    case TermKind::Is: return "Is";
    case TermKind::Not: return "Not";
  }
  // Reached by none of the four enumerators; it gives the function a return value on every path.
  return "";
}

// Is and Not allocate a fresh bit, which adds a boolean constraint to cs, while the constants
// leave cs untouched and ignore the bit. The bit is the variable's value, not the term's: Not with
// bit = true is a term whose value is false.
BoolTerm make_term(ConstraintSystem& cs, TermKind k, bool bit) {
  switch (k) {
    case TermKind::False: return BoolTerm::constant(false);
    case TermKind::True: return BoolTerm::constant(true);
    case TermKind::Is: return BoolTerm::is(BitVariable::alloc(cs, bit));
    case TermKind::Not: return BoolTerm::not_of(BitVariable::alloc(cs, bit));
  }
  return {};
}

// Every pair of term kinds and bit values: the value is right, the system is
// satisfied, and a constraint is added exactly when neither term is constant.
TEST(BoolTerm, XorAndAndOverEveryKindPair) {
  const TermKind kinds[] = {TermKind::False, TermKind::True, TermKind::Is, TermKind::Not};
  for (TermKind ka : kinds) {
    for (TermKind kb : kinds) {
      for (int a = 0; a < 2; ++a) {
        for (int b = 0; b < 2; ++b) {
          SCOPED_TRACE(std::string(kind_name(ka)) + " " + kind_name(kb) + " " + std::to_string(a) +
                       std::to_string(b));
          for (bool is_xor : {true, false}) {
            TestConstraintSystem cs;
            BoolTerm ta = make_term(cs, ka, a == 1);
            BoolTerm tb = make_term(cs, kb, b == 1);
            // Taken after both operands exist, since each Is or Not operand has already added its
            // boolean constraint.
            const std::size_t before = cs.num_constraints();
            BoolTerm r = is_xor ? BoolTerm::xor_(cs, ta, tb) : BoolTerm::and_(cs, ta, tb);
            // The expected result is built from the terms' values and not from a and b, which
            // differ for Not and for the constants. With Not and a = 1, va is false.
            const bool va = *ta.value(), vb = *tb.value();
            EXPECT_EQ(r.value(), is_xor ? va != vb : va && vb);
            // With a constant operand the result is a constant, the other term or its negation, so
            // there is no product to constrain.
            const bool constant = ta.is_constant() || tb.is_constant();
            EXPECT_EQ(cs.num_constraints() - before, constant ? 0u : 1u);
            EXPECT_TRUE(cs.is_satisfied());
          }
        }
      }
    }
  }
}

TEST(BoolTerm, XorWithTrueNegatesWithoutConstraint) {
  TestConstraintSystem cs;
  BitVariable v = BitVariable::alloc(cs, true);
  BoolTerm r = BoolTerm::xor_(cs, BoolTerm::constant(true), BoolTerm::is(v));
  // Negation only changes the kind: the result refers to the same variable as v, and the one
  // constraint counted below is v's own boolean constraint.
  EXPECT_EQ(r.kind(), BoolTerm::Kind::Not);
  EXPECT_EQ(r.bit().variable, v.variable);
  EXPECT_EQ(cs.num_constraints(), 1u);
}

// The non-negated operand is the doubled one in xor and the kept one in and-not.
TEST(BoolTerm, MixedOperandsPutTheNonNegatedVariableFirst) {
  TestConstraintSystem cs(true);
  BitVariable a = BitVariable::alloc(cs, true);
  BitVariable b = BitVariable::alloc(cs, false);
  // The negated operand is passed first on purpose, so the gadget has to reorder. With a = 1 and b
  // = 0, a ^ b is 1 and the Not term around it is false.
  BoolTerm x = BoolTerm::xor_(cs, BoolTerm::not_of(b), BoolTerm::is(a));
  EXPECT_EQ(x.kind(), BoolTerm::Kind::Not);
  EXPECT_EQ(x.value(), false);  // !(a ^ b)
  BoolTerm y = BoolTerm::and_(cs, BoolTerm::not_of(b), BoolTerm::is(a));
  EXPECT_EQ(y.kind(), BoolTerm::Kind::Is);
  EXPECT_EQ(y.value(), true);
  // Two negated operands go through nor: !1 && !0 is false.
  BoolTerm z = BoolTerm::and_(cs, BoolTerm::not_of(a), BoolTerm::not_of(b));
  EXPECT_EQ(z.value(), false);

  const auto& rec = cs.recorded();
  // Constraints are recorded in the order they were added: 0 and 1 are the boolean constraints of
  // a and b, 2 is the xor, 3 the and-not, 4 the nor. The indexes below depend on this order, hence
  // the fatal assertion.
  ASSERT_EQ(rec.size(), 5u);
  // Doubling shows up as two separate terms of a, because combinations don't merge equal
  // variables.
  const LinearCombination& xor_a = rec[2].a;  // (a + a)
  ASSERT_EQ(xor_a.size(), 2u);
  EXPECT_EQ(xor_a.terms()[0].variable, a.variable);
  EXPECT_EQ(xor_a.terms()[1].variable, a.variable);
  EXPECT_EQ(rec[2].b.terms()[0].variable, b.variable);
  EXPECT_EQ(rec[3].a.terms()[0].variable, a.variable);  // a * (one - b)
  // Term 0 of this side is the constant one, so b is found at index 1.
  EXPECT_EQ(rec[3].b.terms()[1].variable, b.variable);
  EXPECT_TRUE(cs.is_satisfied());
}

TEST(BoolTerm, CoefficientFormOfEachKind) {
  TestConstraintSystem cs;
  BitVariable v = BitVariable::alloc(cs, true);
  const Fr k = Fr::from_u64(5);
  auto eval = [&](const LinearCombination& lc) { return lc.evaluate([&](Variable x) { return cs.value(x); }); };
  EXPECT_EQ(eval(BoolTerm::constant(true).lc(k)), k);
  // A false constant contributes no term at all, not a term with coefficient zero.
  EXPECT_TRUE(BoolTerm::constant(false).lc(k).empty());
  EXPECT_EQ(eval(BoolTerm::is(v).lc(k)), k);
  // Not stands for k * (1 - v); with v = 1 that is 5 - 5 = 0.
  EXPECT_EQ(eval(BoolTerm::not_of(v).lc(k)), Fr::zero());
  EXPECT_EQ((!BoolTerm::not_of(v)).kind(), BoolTerm::Kind::Is);
}

// Runs field_into_bits on the edge values and on random elements, and compares each bit with the
// canonical form, lowest bit first. The expected length is passed in because it depends on the
// field's modulus.
template <class F>
void check_field_bits(std::size_t expected_bits) {
  SeededRandom rng(7);
  // The modulus minus one, the largest canonical value, which exercises the top bits.
  auto minus_one = -F::one();
  std::vector<F> values = {F::zero(), F::one(), minus_one};
  for (std::size_t i = 0; i < kvolt::test::iterations(); ++i) values.push_back(F::random(rng));
  for (const F& v : values) {
    TestConstraintSystem cs;
    std::vector<BoolTerm> bits = field_into_bits<F>(cs, v);
    ASSERT_EQ(bits.size(), expected_bits);
    EXPECT_EQ(cs.num_aux(), expected_bits);
    // One constraint per bit leaves no room for one that adds the bits up again, and the element
    // itself isn't allocated either. A caller that needs the bits tied to another variable has to
    // add that link.
    EXPECT_EQ(cs.num_constraints(), expected_bits);
    const auto repr = v.to_canonical();
    for (std::size_t i = 0; i < bits.size(); ++i) ASSERT_EQ(*bits[i].value(), repr.bit(i)) << i;
    EXPECT_TRUE(cs.is_satisfied());
  }
  TestConstraintSystem cs;
  EXPECT_THROW(field_into_bits<F>(cs, std::nullopt), ProvingError);
}

TEST(FieldIntoBits, FrGives255BitsAndFsGives252) {
  check_field_bits<fields::Fr>(255);
  check_field_bits<fields::Fs>(252);
}

TEST(U64IntoBits, LittleEndianBits) {
  TestConstraintSystem cs;
  // Sets bits 0 and 63 and a pattern at bits 20 to 35, which crosses the middle of the word. The
  // pattern isn't symmetric, so reversed bits or swapped halves would show.
  const std::uint64_t v = 0x8000000000000001ull | (0xABCDull << 20);
  std::vector<BoolTerm> bits = u64_into_bits(cs, v);
  ASSERT_EQ(bits.size(), 64u);
  for (unsigned i = 0; i < 64; ++i) EXPECT_EQ(*bits[i].value(), ((v >> i) & 1) != 0) << i;
  EXPECT_EQ(cs.num_constraints(), 64u);
}

}  // namespace
}  // namespace kvolt::circuit
