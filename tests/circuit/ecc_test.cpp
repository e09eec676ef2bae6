// Jubjub point gadgets and window lookups against the curve arithmetic of the
// Jubjub layer.
#include <gtest/gtest.h>

#include "circuit/batch_inversion.hpp"
#include "circuit/ecc.hpp"
#include "circuit/lookup.hpp"
#include "circuit/packing.hpp"
#include "circuit/test_constraint_system.hpp"
#include "circuit_test_util.hpp"
#include "jubjub/constants.hpp"
#include "jubjub/curve.hpp"
#include "support/test_support.hpp"

namespace kvolt::circuit {
namespace {

using jubjub::EdwardsAffine;
using jubjub::EdwardsPoint;
using jubjub::FixedGenerator;
using testing::SeededRandom;

// A random multiple of a fixed generator, so the result lies in that generator's subgroup as well
// as on the curve.
EdwardsPoint random_point(SeededRandom& rng) {
  return jubjub::jubjub_constants().generator(FixedGenerator::G_spend).mul(fields::Fs::random(rng));
}

// Gadgets hold affine coordinates, and one point can have many projective forms, so expected
// points are normalised before comparing.
EdwardsAffine affine(const EdwardsPoint& p) { return p.to_affine(); }

// The 252 bits of s as allocated bits.
std::vector<BoolTerm> scalar_bits(ConstraintSystem& cs, const fields::Fs& s) {
  return field_into_bits<fields::Fs>(cs, s);
}

// One inversion for all: each element replaced by its inverse; a zero among
// them changes nothing (the chains then fall back to dividing step by step).
TEST(BatchInversion, InvertsAllOrNone) {
  std::vector<Fr> values{Fr::from_u64(2), Fr::from_u64(3), Fr::one(), Fr::from_u64(12345)};
  // Inversion happens in place, so the originals are kept for the product check.
  const std::vector<Fr> original = values;
  ASSERT_TRUE(invert_all(values));
  for (std::size_t k = 0; k < values.size(); ++k) EXPECT_EQ(values[k] * original[k], Fr::one()) << k;
  // The zero sits between invertible elements, so a partial update before or after it would show
  // in the comparison with the copy.
  std::vector<Fr> with_zero{Fr::from_u64(2), Fr::zero(), Fr::from_u64(5)};
  const std::vector<Fr> kept = with_zero;
  EXPECT_FALSE(invert_all(with_zero));
  EXPECT_EQ(with_zero, kept);
  std::vector<Fr> none;
  // An empty list counts as success, so false means just that a zero was present.
  EXPECT_TRUE(invert_all(none));
}

TEST(CircuitEdwardsPoint, WitnessChecksTheCurveEquation) {
  SeededRandom rng(1);
  TestConstraintSystem cs;
  CircuitEdwardsPoint p = CircuitEdwardsPoint::witness(cs, std::optional<EdwardsPoint>(random_point(rng)));
  EXPECT_EQ(cs.num_constraints(), 4u);
  EXPECT_TRUE(cs.is_satisfied());
  EXPECT_TRUE(p.value());

  // Off the curve: synthesis goes on, the on-curve constraint fails.
  TestConstraintSystem off;
  // The affine form can carry any pair of coordinates, which is what lets this test hand over a
  // pair that isn't a point.
  CircuitEdwardsPoint::witness(off, std::optional<EdwardsAffine>(EdwardsAffine{Fr::from_u64(1), Fr::from_u64(2)}));
  EXPECT_EQ(off.which_is_unsatisfied(), "on curve check");

  TestConstraintSystem absent;
  // An absent point throws, unlike a wrong one, which only leaves the system unsatisfied.
  EXPECT_THROW(CircuitEdwardsPoint::witness(absent, std::optional<EdwardsAffine>()), ProvingError);
}

TEST(CircuitEdwardsPoint, AddAndDoubleMatchTheGroupLaw) {
  SeededRandom rng(2);
  for (std::size_t it = 0; it < kvolt::test::iterations(); ++it) {
    const EdwardsPoint a = random_point(rng);
    // Random pairs plus the cases a complete formula must get right.
    for (const EdwardsPoint& b : {random_point(rng), a, EdwardsPoint::zero(), -a}) {
      TestConstraintSystem cs;
      CircuitEdwardsPoint pa = CircuitEdwardsPoint::witness(cs, std::optional<EdwardsPoint>(a));
      CircuitEdwardsPoint pb = CircuitEdwardsPoint::witness(cs, std::optional<EdwardsPoint>(b));
      // Leaves out the constraints spent on the two witnesses.
      const std::size_t before = cs.num_constraints();
      // The cost is the same 6 constraints for all four choices of b, so the gadget has no special
      // path for equal, opposite or neutral operands.
      CircuitEdwardsPoint sum = pa.add(cs, pb);
      EXPECT_EQ(cs.num_constraints() - before, 6u);
      CircuitEdwardsPoint twice = pa.dbl(cs);
      // Still counted from before the addition: 6 for it plus 5 for the doubling.
      EXPECT_EQ(cs.num_constraints() - before, 11u);
      // For b = a this has to agree with doubling, and for b = -a with the neutral element.
      EXPECT_EQ(sum.value(), affine(a + b));
      EXPECT_EQ(twice.value(), affine(a.doubled()));
      EXPECT_TRUE(cs.is_satisfied()) << *cs.which_is_unsatisfied();
    }
  }
}

TEST(CircuitEdwardsPoint, WrongSumIsUnsatisfied) {
  SeededRandom rng(3);
  TestConstraintSystem cs(true);
  CircuitEdwardsPoint pa = CircuitEdwardsPoint::witness(cs, std::optional<EdwardsPoint>(random_point(rng)));
  CircuitEdwardsPoint pb = CircuitEdwardsPoint::witness(cs, std::optional<EdwardsPoint>(random_point(rng)));
  CircuitEdwardsPoint sum = pa.add(cs, pb);
  // Only y moves, so the constraints that fix x still hold and the first failure is the one that
  // defines y.
  cs.set_value(sum.get_y().variable, *sum.get_y().value + Fr::one());
  EXPECT_EQ(cs.which_is_unsatisfied(), "y3 computation");
}

TEST(CircuitEdwardsPoint, ConditionalSelectionAndVariableBaseMultiplication) {
  SeededRandom rng(4);
  const EdwardsPoint p = random_point(rng);
  for (bool s : {false, true}) {
    TestConstraintSystem cs;
    CircuitEdwardsPoint cp = CircuitEdwardsPoint::witness(cs, std::optional<EdwardsPoint>(p));
    CircuitEdwardsPoint sel = cp.conditionally_select(cs, BoolTerm::is(BitVariable::alloc(cs, s)));
    // A clear bit selects the neutral element and not an absent value, so the result can always go
    // into a following addition.
    EXPECT_EQ(sel.value(), s ? affine(p) : affine(EdwardsPoint::zero()));
    EXPECT_TRUE(cs.is_satisfied());
  }
  for (std::size_t it = 0; it < 2; ++it) {
    // With k = 1 all bits but the lowest are zero, so nearly every addition has a neutral operand;
    // the random scalar covers the mixed case.
    const fields::Fs k = it == 0 ? fields::Fs::one() : fields::Fs::random(rng);
    TestConstraintSystem cs;
    CircuitEdwardsPoint cp = CircuitEdwardsPoint::witness(cs, std::optional<EdwardsPoint>(p));
    std::vector<BoolTerm> bits = scalar_bits(cs, k);
    const std::size_t before = cs.num_constraints();
    CircuitEdwardsPoint r = cp.mul(cs, bits);
    // 251 doublings (5), 252 selections (2), 251 additions (6).
    EXPECT_EQ(cs.num_constraints() - before, 251u * 5 + 252u * 2 + 251u * 6);
    EXPECT_EQ(r.value(), affine(p.mul(k)));
    EXPECT_TRUE(cs.is_satisfied());
  }
  TestConstraintSystem cs;
  CircuitEdwardsPoint cp = CircuitEdwardsPoint::witness(cs, std::optional<EdwardsPoint>(p));
  // The first selection starts the sum without an addition, so a multiplication needs at least one
  // bit.
  EXPECT_THROW(cp.mul(cs, {}), InternalFailure);
}

TEST(CircuitEdwardsPoint, ReprIsThePointEncoding) {
  SeededRandom rng(5);
  for (std::size_t it = 0; it < 4; ++it) {
    const EdwardsPoint p = random_point(rng);
    TestConstraintSystem cs;
    std::vector<BoolTerm> bits = CircuitEdwardsPoint::witness(cs, std::optional<EdwardsPoint>(p)).repr(cs);
    // The gadget's bits must come in the encoding's own order: byte by byte, lowest bit of each
    // byte first.
    EXPECT_EQ(testing::values_of(bits), bytes_to_bits(p.to_bytes()));
    EXPECT_TRUE(cs.is_satisfied());
  }
}

TEST(CircuitEdwardsPoint, SmallOrderPointsAreRejected) {
  SeededRandom rng(6);
  TestConstraintSystem cs;
  CircuitEdwardsPoint::witness(cs, std::optional<EdwardsPoint>(random_point(rng))).assert_not_small_order(cs);
  EXPECT_TRUE(cs.is_satisfied());
  // (0, -1) has order 2 and the neutral element order 1: [8]P has x = 0.
  for (const EdwardsAffine& small : {EdwardsAffine{Fr::zero(), -Fr::one()}, EdwardsAffine{Fr::zero(), Fr::one()}}) {
    TestConstraintSystem k;
    // Both points satisfy the curve equation, so creating the witness succeeds and only the order
    // check can refuse them.
    CircuitEdwardsPoint p = CircuitEdwardsPoint::witness(k, std::optional<EdwardsAffine>(small));
    try {
      p.assert_not_small_order(k);
      FAIL() << "small-order point accepted";
    } catch (const ProvingError& e) {
      // A zero x has no inverse, so rejection comes as an exception while the witness is computed,
      // the same kind that NumVariable::assert_nonzero gives for zero.
      EXPECT_EQ(e.kind(), ProvingErrorKind::DivisionByZero);
    }
  }
}

// Table of distinct points [1..8] G so that every index gives a different value.
std::array<EdwardsAffine, 8> test_table() {
  std::array<EdwardsAffine, 8> t;
  EdwardsPoint g = jubjub::jubjub_constants().generator(FixedGenerator::G_proof);
  EdwardsPoint acc = g;
  // Entry i becomes (i + 1) G, as acc is stored before it is advanced.
  for (auto& e : t) {
    e = affine(acc);
    acc = acc + g;
  }
  return t;
}

TEST(WindowLookup, EveryIndexSelectsItsEntry) {
  const std::array<EdwardsAffine, 8> table = test_table();
  for (unsigned i = 0; i < 8; ++i) {
    TestConstraintSystem cs(true);
    // The first bit is the lowest bit of the index: i = 6 gives false, true, true.
    std::vector<BoolTerm> bits = testing::alloc_bits(cs, {(i & 1) != 0, (i & 2) != 0, (i & 4) != 0});
    auto [x, y] = lookup3_xy(cs, bits, table);
    EXPECT_EQ(x.value, table[i].x) << i;
    EXPECT_EQ(y.value, table[i].y) << i;
    // Three boolean constraints for the index bits, one for the AND of the upper two, and one for
    // each coordinate.
    EXPECT_EQ(cs.num_constraints(), 3u + 1u + 2u);
    EXPECT_TRUE(cs.is_satisfied());
    // The forged y is a genuine table entry, just the one of the next index, wrapping from 7 to 0.
    // Membership in the table isn't enough: the entry must match the bits.
    cs.set_value(y.variable, table[(i + 1) % 8].y);
    EXPECT_EQ(cs.which_is_unsatisfied(), "y-coordinate lookup");
  }
  // c1 and c2 constant false: the AND term is a constant, nothing allocated.
  TestConstraintSystem cs;
  // Only the lowest bit is a variable, so the index is 1.
  std::vector<BoolTerm> bits = {BoolTerm::is(BitVariable::alloc(cs, true)), BoolTerm::constant(false),
                                BoolTerm::constant(false)};
  auto [x, y] = lookup3_xy(cs, bits, table);
  EXPECT_EQ(x.value, table[1].x);
  // The bit, x and y. With three allocated index bits there would be an auxiliary variable for the
  // AND as well.
  EXPECT_EQ(cs.num_aux(), 3u);
  EXPECT_EQ(cs.num_constraints(), 3u);
  EXPECT_TRUE(cs.is_satisfied());
}

TEST(WindowLookup, SignedLookupNegatesYByTheThirdBit) {
  const std::array<EdwardsAffine, 8> full = test_table();
  std::array<jubjub::MontgomeryAffine, 4> table;
  for (unsigned k = 0; k < 4; ++k) table[k] = {full[k].x, full[k].y};  // any distinct coordinates will do
  for (unsigned i = 0; i < 8; ++i) {
    TestConstraintSystem cs;
    std::vector<BoolTerm> bits = testing::alloc_bits(cs, {(i & 1) != 0, (i & 2) != 0, (i & 4) != 0});
    // The two lower bits choose among four entries and the third one sets the sign of y. For i = 6
    // that is entry 2 with its v negated.
    auto [x, y] = lookup3_xy_with_conditional_negation(cs, bits, table);
    EXPECT_EQ(x.value, table[i & 3].u) << i;
    EXPECT_EQ(y.value, (i & 4) ? -table[i & 3].v : table[i & 3].v) << i;
    // Here x is a linear combination and not a variable of its own, so it is checked by evaluating
    // it against the system's values.
    EXPECT_EQ(x.combination.evaluate([&](Variable v) { return cs.value(v); }), table[i & 3].u);
    // Beyond the three index bits there is one constraint for the AND and one for y; x costs none.
    EXPECT_EQ(cs.num_constraints(), 3u + 1u + 1u);
    EXPECT_TRUE(cs.is_satisfied());
  }
}

// Constraints of a fixed-base multiplication by n allocated bits.
std::size_t fixed_base_constraints(std::size_t n, std::size_t windows, std::size_t full_and_gates) {
  // Each window pays for its two coordinates, those with two allocated upper bits also for an AND,
  // and all windows but the first for a 6-constraint addition. For 64 bits this gives 22 * 2 + 21
  // + 21 * 6 = 191.
  return windows * 2 + full_and_gates + (windows - 1) * 6;
}

TEST(FixedBaseMultiplication, MatchesTheOutOfCircuitMultiplication) {
  SeededRandom rng(7);
  struct Case {
    FixedGenerator g;
    std::size_t bits;
    std::size_t windows;
    std::size_t and_gates;  // chunks whose c1 and c2 are both allocated
  };
  // 64 value bits: 21 full chunks and one of 1 bit; 32 position bits: the last
  // chunk holds 2 bits and a false constant; 252 scalar bits: all 84 windows.
  const Case cases[] = {{FixedGenerator::G_value, 64, 22, 21},
                        {FixedGenerator::G_nullifier, 32, 11, 10},
                        {FixedGenerator::G_spend, 252, 84, 84}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    for (std::size_t it = 0; it < 2; ++it) {
      // Starts from zero and sets only bits below c.bits, so the multiplication on the plain side
      // sees no bit that the circuit doesn't get.
      fields::Repr256 k = fields::Repr256::from_u64(0);
      for (std::size_t i = 0; i < c.bits; ++i)
        if (rng.next_u32() & 1) k.limbs[i / 64] |= 1ull << (i % 64);
      // Random 252-bit integers can exceed the scalar modulus, so the full-length case takes the
      // canonical form of a random scalar instead.
      if (c.bits == 252) k = fields::Fs::random(rng).to_canonical();
      TestConstraintSystem cs;
      std::vector<bool> values;
      for (std::size_t i = 0; i < c.bits; ++i) values.push_back(k.bit(i));
      std::vector<BoolTerm> bits = testing::alloc_bits(cs, values);
      // The boolean constraints of the scalar bits are already in the system and are left out of
      // the count.
      const std::size_t before = cs.num_constraints();
      CircuitEdwardsPoint r = fixed_base_multiplication(cs, c.g, bits);
      EXPECT_EQ(cs.num_constraints() - before, fixed_base_constraints(c.bits, c.windows, c.and_gates));
      // The integer k goes in directly, so the bits given to the circuit and the factor used here
      // are the same number.
      EXPECT_EQ(r.value(), affine(jubjub::jubjub_constants().generator(c.g).mul(k)));
      EXPECT_TRUE(cs.is_satisfied());
    }
  }
}

TEST(CircuitMontgomeryPoint, AddOfEqualXIsDivisionByZero) {
  TestConstraintSystem cs;
  NumVariable x = NumVariable::alloc(cs, "x", Fr::from_u64(3));
  NumVariable y = NumVariable::alloc(cs, "y", Fr::from_u64(4));
  CircuitMontgomeryPoint p{NumTerm::from(x), NumTerm::from(y)};
  // The slope divides by the difference of the two x values, here 3 - 3 = 0. Unlike the Edwards
  // addition this one can't add a point to itself, so callers must keep the x values distinct. The
  // coordinates needn't form a curve point, because the division fails in any case.
  EXPECT_THROW(p.add(cs, p), ProvingError);
}

}  // namespace
}  // namespace kvolt::circuit
