// Number variables, decompositions and packing into inputs.
#include <gtest/gtest.h>

#include "circuit/num.hpp"
#include "circuit/packing.hpp"
#include "circuit/test_constraint_system.hpp"
#include "circuit_test_util.hpp"
#include "support/test_support.hpp"

namespace kvolt::circuit {
namespace {

using fields::Repr256;
using testing::SeededRandom;

Fr fr(std::uint64_t v) { return Fr::from_u64(v); }

TEST(NumVariable, ArithmeticGadgetsComputeAndConstrain) {
  TestConstraintSystem cs(true);
  NumVariable a = NumVariable::alloc(cs, "a", fr(6));
  NumVariable b = NumVariable::alloc(cs, "b", fr(7));
  NumVariable p = NumVariable::mul(cs, a, b);
  NumVariable s = a.square(cs);
  a.assert_nonzero(cs);
  Variable in = p.inputize(cs);
  EXPECT_EQ(p.value, fr(42));
  EXPECT_EQ(s.value, fr(36));
  EXPECT_EQ(cs.public_inputs(), std::vector<Fr>{fr(42)});
  // One constraint each for the product, the square, the nonzero check and the input. Allocating a
  // number adds none.
  EXPECT_EQ(cs.num_constraints(), 4u);
  EXPECT_TRUE(cs.is_satisfied());

  // This also breaks the equality with the public input, but the multiplication was added earlier
  // and the first failure is the one reported.
  cs.set_value(p.variable, fr(43));
  EXPECT_EQ(cs.which_is_unsatisfied(), "multiplication constraint");
  // The product is restored before the input is changed, so that only the input constraint is left
  // to fail.
  cs.set_value(p.variable, fr(42));
  cs.set_value(in, fr(41));
  EXPECT_EQ(cs.which_is_unsatisfied(), "enforce input is correct");
}

TEST(NumVariable, AssertNonzeroOfZeroIsDivisionByZero) {
  TestConstraintSystem cs;
  NumVariable z = NumVariable::alloc(cs, "z", Fr::zero());
  try {
    z.assert_nonzero(cs);
    FAIL();
  } catch (const ProvingError& e) {
    EXPECT_EQ(e.kind(), ProvingErrorKind::DivisionByZero);
  }
  // Only z itself: the failed inverse leaves no variable behind.
  EXPECT_EQ(cs.num_aux(), 1u);
}

TEST(NumVariable, ConditionallyReverseSwapsOnlyWhenTheBitIsSet) {
  for (bool s : {false, true}) {
    TestConstraintSystem cs(true);
    NumVariable a = NumVariable::alloc(cs, "a", fr(1));
    NumVariable b = NumVariable::alloc(cs, "b", fr(2));
    BitVariable bit = BitVariable::alloc(cs, s);
    auto [c, d] = NumVariable::conditionally_reverse(cs, a, b, BoolTerm::is(bit));
    EXPECT_EQ(c.value, s ? fr(2) : fr(1));
    EXPECT_EQ(d.value, s ? fr(1) : fr(2));
    // One boolean constraint for the bit and one for each output.
    EXPECT_EQ(cs.num_constraints(), 3u);
    EXPECT_TRUE(cs.is_satisfied());
    // Gives d the value that c already has. The first output is untouched, so its constraint still
    // holds and the second one is reported.
    cs.set_value(d.variable, s ? fr(2) : fr(1));
    EXPECT_EQ(cs.which_is_unsatisfied(), "second conditional reversal");
  }
}

// The largest element, and the bound that the strict decomposition compares against.
Fr r_minus_one() { return -Fr::one(); }

TEST(NumVariable, BitDecompositionsMatchTheValue) {
  SeededRandom rng(11);
  // The two ends of the range, one, and a value with a run of zeros followed by a run of ones.
  std::vector<Fr> values = {Fr::zero(), Fr::one(), r_minus_one(), fr(0xFFFFFFFF00000000ull)};
  for (std::size_t i = 0; i < kvolt::test::iterations(); ++i) values.push_back(Fr::random(rng));
  for (const Fr& v : values) {
    for (bool strict : {false, true}) {
      TestConstraintSystem cs;
      NumVariable a = NumVariable::alloc(cs, "a", v);
      // For an honest witness both forms must give the same 255 bits, lowest first. They differ
      // only in which other bit patterns they accept.
      std::vector<BoolTerm> bits = strict ? a.to_bits_strict(cs) : a.to_bits(cs);
      ASSERT_EQ(bits.size(), 255u);
      const Repr256 repr = v.to_canonical();
      for (std::size_t i = 0; i < 255; ++i) ASSERT_EQ(*bits[i].value(), repr.bit(i)) << i;
      EXPECT_TRUE(cs.is_satisfied()) << cs.which_is_unsatisfied().value_or("");
    }
  }
}

TEST(NumVariable, StrictDecompositionOfLargestElementAllocates255Bits) {
  TestConstraintSystem cs;
  NumVariable a = NumVariable::alloc(cs, "a", r_minus_one());
  const std::size_t before = cs.num_aux();
  a.to_bits_strict(cs);
  // The bound itself must pass: the comparison is with r - 1 inclusive.
  EXPECT_TRUE(cs.is_satisfied());
  // 255 result bits plus the AND chain over the runs of ones of r - 1.
  EXPECT_GE(cs.num_aux() - before, 255u);
  // The same decomposition for zero has the same shape.
  TestConstraintSystem other;
  NumVariable::alloc(other, "a", Fr::zero()).to_bits_strict(other);
  // The largest and the smallest element give the same digest, so the comparison follows the bits
  // of the fixed bound and never those of the value.
  EXPECT_EQ(cs.system_digest(), other.system_digest());
}

// Overwrites the decomposition of a with the 255 bits of a + r (the only other
// encoding below 2^255 that the packing constraint accepts), then gives every
// AND gadget its true output for the new bits, the prover's best choice.
void forge_decomposition(TestConstraintSystem& cs, const std::vector<BoolTerm>& bits, const Repr256& forged) {
  for (std::size_t i = 0; i < 255; ++i)
    cs.set_value(bits[i].bit().variable, forged.bit(i) ? Fr::one() : Fr::zero());
  // A single pass in recorded order is enough, as a gate that reads an earlier gate's output finds
  // it already updated.
  for (const auto& k : cs.recorded()) {
    // Gates are recognised by the end of their path, so a renamed constraint would no longer be
    // refreshed here.
    if (k.path.ends_with("and constraint")) {
      auto ev = [&](const LinearCombination& lc) { return lc.evaluate([&](Variable v) { return cs.value(v); }); };
      // The output is the only term on the c side, so setting it to a * b satisfies the gate.
      cs.set_value(k.c.terms()[0].variable, ev(k.a) * ev(k.b));
    }
  }
}

TEST(NumVariable, StrictDecompositionRejectsEncodingsAboveTheModulus) {
  const Repr256 r = Fr::characteristic();
  Repr256 top = Repr256::from_u64(0);  // 2^255 - 1 - r: the largest a with a + r < 2^255
  // All limbs filled give 2^256 - 1, and dropping the highest bit leaves 2^255 - 1. After
  // subtracting r, adding it back yields 255 ones, the largest encoding that fits.
  for (auto& l : top.limbs) l = ~0ull;
  top.limbs[3] >>= 1;
  top.sub_noborrow(r);
  for (const Repr256& small : {Repr256::from_u64(0), Repr256::from_u64(1), top}) {
    Repr256 forged = small;
    forged.add_nocarry(r);
    // The forged number must fit in the 255 allocated bits, or the loop in forge_decomposition
    // would cut it off.
    ASSERT_FALSE(forged.bit(255));
    for (bool strict : {true, false}) {
      TestConstraintSystem cs(true);
      NumVariable a = NumVariable::alloc(cs, "a", Fr::from_canonical(small));
      std::vector<BoolTerm> bits = strict ? a.to_bits_strict(cs) : a.to_bits(cs);
      forge_decomposition(cs, bits, forged);
      if (strict) {
        // Fatal, because the next line dereferences the name of the failed constraint.
        ASSERT_FALSE(cs.is_satisfied()) << small.to_hex_text();
        // All forged bits are 0 or 1, so a plain boolean constraint can't fail here. The one that
        // does is the conditional form, which forbids a 1 where the bits above already match the
        // bound.
        EXPECT_TRUE(cs.which_is_unsatisfied()->ends_with("boolean constraint")) << *cs.which_is_unsatisfied();
      } else {
        // The packing equation holds modulo r, where a + r and a are the same, so code that needs
        // a unique encoding must use the strict form.
        EXPECT_TRUE(cs.is_satisfied()) << "the plain decomposition accepts a + r";
      }
    }
  }
}

TEST(NumTerm, AddBoolWithCoeffTracksValueAndCombination) {
  TestConstraintSystem cs;
  BitVariable t = BitVariable::alloc(cs, true);
  NumTerm n = NumTerm::zero();
  // With t = 1 the first term adds 3, its negation adds 5 * 0, and the constant below adds 7: ten
  // in total.
  n.add_bool_with_coeff(BoolTerm::is(t), fr(3)).add_bool_with_coeff(BoolTerm::not_of(t), fr(5));
  n.add_bool_with_coeff(BoolTerm::constant(true), fr(7));
  EXPECT_EQ(n.value, fr(10));
  EXPECT_EQ(n.lc(fr(2)).evaluate([&](Variable v) { return cs.value(v); }), fr(20));
  // A single term without a value makes the whole sum unknown, even though ten was known before.
  n.add_bool_with_coeff(BoolTerm::is(BitVariable{t.variable, std::nullopt}), fr(1));
  EXPECT_FALSE(n.value);
}

TEST(Packing, ChunksOf254BitsBecomeInputsEqualToTheComputedPacking) {
  SeededRandom rng(5);
  // The sizes cover two full chunks plus 2 bits, one full chunk plus 2, exactly one chunk, and a
  // single bit.
  for (std::size_t count : {510u, 256u, 254u, 1u}) {
    std::vector<bool> bits;
    for (std::size_t i = 0; i < count; ++i) bits.push_back((rng.next_u32() & 1) != 0);
    TestConstraintSystem cs(true);
    std::vector<BoolTerm> terms = testing::alloc_bits(cs, bits);
    std::vector<Variable> inputs = pack_into_inputs(cs, terms);
    // Division rounded up: 510 bits give 763 / 254 = 3 inputs, while 254 bits give 507 / 254 = 1.
    const std::size_t expected = (count + 253) / 254;
    EXPECT_EQ(inputs.size(), expected) << count;
    EXPECT_EQ(cs.public_inputs(), compute_packing(bits)) << count;
    EXPECT_TRUE(cs.is_satisfied());
    // Changes the last input, which is the partly filled chunk when there is one, so short chunks
    // are shown to be constrained too.
    cs.set_value(inputs.back(), cs.value(inputs.back()) + Fr::one());
    EXPECT_FALSE(cs.is_satisfied());
  }
  // Bit order: 2^i for bit i, bytes least significant bit first.
  const std::uint8_t bytes[] = {0x01, 0x80};
  std::vector<bool> bits = bytes_to_bits(bytes);
  ASSERT_EQ(bits.size(), 16u);
  // The lowest bit of the first byte and the highest bit of the second: 1 + 2^15 = 0x8001.
  EXPECT_TRUE(bits[0] && bits[15]);
  EXPECT_EQ(compute_packing(bits), std::vector<Fr>{fr(0x8001)});
}

}  // namespace
}  // namespace kvolt::circuit
