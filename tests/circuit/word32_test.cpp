// 32-bit words and the equality batcher.
#include <gtest/gtest.h>

#include <array>

#include "circuit/equality_batcher.hpp"
#include "circuit/num.hpp"
#include "circuit/test_constraint_system.hpp"
#include "circuit/word32.hpp"
#include "circuit_test_util.hpp"
#include "support/test_support.hpp"

namespace kvolt::circuit {
namespace {

using testing::SeededRandom;

// Bit i of v goes to index i, so the word is built least significant bit first. Each allocated bit
// costs one constraint, which the xor count below relies on.
Word32 alloc_word(ConstraintSystem& cs, std::uint32_t v) {
  std::vector<bool> bits;
  for (unsigned i = 0; i < 32; ++i) bits.push_back(((v >> i) & 1) != 0);
  return Word32::from_bits(testing::alloc_bits(cs, bits));
}

// Rebuilds the integer from the bit values alone, without reading the word's value field. Checking
// both against the same integer catches a gadget whose value and bits drift apart.
std::uint32_t bits_value(const Word32& w) {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < 32; ++i)
    if (*w.bits[i].value()) v |= 1u << i;
  return v;
}

TEST(Word32, RotateAndXorMatchIntegerArithmetic) {
  SeededRandom rng(3);
  for (std::size_t it = 0; it < kvolt::test::iterations(); ++it) {
    const std::uint32_t a = rng.next_u32(), b = rng.next_u32();
    TestConstraintSystem cs;
    Word32 wa = alloc_word(cs, a);
    for (unsigned n : {0u, 7u, 8u, 12u, 16u, 31u}) {
      Word32 r = wa.rotr(n);
      // Rotation by 0 is handled apart because a << 32 on a 32-bit integer is undefined.
      const std::uint32_t expected = n == 0 ? a : (a >> n) | (a << (32 - n));
      EXPECT_EQ(r.value, expected);
      EXPECT_EQ(bits_value(r), expected);
    }
    // Taken after wa is allocated and rotated, so the difference covers only the allocation of b,
    // which happens inside the xor_ call, and the xor itself.
    const std::size_t before = cs.num_constraints();
    Word32 x = Word32::xor_(cs, wa, alloc_word(cs, b));
    EXPECT_EQ(x.value, a ^ b);
    EXPECT_EQ(bits_value(x), a ^ b);
    EXPECT_EQ(cs.num_constraints() - before, 32u + 32u);  // 32 bits of b, 32 xors
    // Xor with a constant allocates nothing.
    const std::size_t n = cs.num_constraints();
    EXPECT_EQ(Word32::xor_(cs, wa, Word32::constant(b)).value, a ^ b);
    EXPECT_EQ(cs.num_constraints(), n);
    EXPECT_TRUE(cs.is_satisfied());
  }
}

TEST(Word32, AddManyAllocatesTheFullSumAndKeepsTheLow32Bits) {
  SeededRandom rng(4);
  for (std::size_t count : {2u, 3u, 10u}) {
    TestConstraintSystem cs(true);
    std::vector<Word32> ops;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
      // An all-ones first operand makes the sum pass 32 bits for any nonzero second operand, so
      // carries get exercised.
      const std::uint32_t v = i == 0 ? 0xFFFFFFFFu : rng.next_u32();
      sum += v;
      ops.push_back(alloc_word(cs, v));
    }
    EqualityBatcher batcher(cs);
    // Read after the operands are allocated, so the difference counts only the bits allocated for
    // the sum.
    const std::size_t aux_before = cs.num_aux();
    Word32 r = Word32::addmany(batcher, ops);
    // An equality still waiting in the batcher becomes a constraint here, so the checks on
    // emitted() and satisfaction must follow.
    batcher.finish();
    std::size_t expected_bits = 0;
    // Counts the bits of the largest possible sum, not of the actual one: two operands reach
    // 0x1FFFFFFFE (33 bits), three 0x2FFFFFFFD (34) and ten 0x9FFFFFFF6 (36).
    for (std::uint64_t m = count * 0xFFFFFFFFull; m != 0; m >>= 1) ++expected_bits;
    EXPECT_EQ(cs.num_aux() - aux_before, expected_bits) << count;
    if (count == 3) {
      EXPECT_EQ(expected_bits, 34u);
    }
    EXPECT_EQ(r.value, static_cast<std::uint32_t>(sum));
    EXPECT_EQ(bits_value(r), static_cast<std::uint32_t>(sum));
    EXPECT_EQ(batcher.emitted(), 1u);
    EXPECT_TRUE(cs.is_satisfied());
    // A result bit flipped breaks the batched equality.
    cs.set_value(r.bits[3].bit().variable, *r.bits[3].value() ? Fr::zero() : Fr::one());
    // The flipped bit is still 0 or 1, so its own boolean constraint holds and the sum equality is
    // what fails.
    EXPECT_TRUE(cs.which_is_unsatisfied()->starts_with("batched equality")) << *cs.which_is_unsatisfied();
  }
}

TEST(Word32, AddManyOfConstantsIsConstantAndMixedOperandsWork) {
  TestConstraintSystem cs;
  EqualityBatcher batcher(cs);
  // The sum is 0x100000006, whose low 32 bits are 6.
  std::array<Word32, 3> ops = {Word32::constant(0xFFFFFFFF), Word32::constant(2), Word32::constant(5)};
  Word32 r = Word32::addmany(batcher, ops);
  EXPECT_EQ(r.value, 6u);
  for (const BoolTerm& b : r.bits) EXPECT_TRUE(b.is_constant());
  EXPECT_EQ(cs.num_aux(), 0u);

  // The two top bits carry out of the word: 0x80000000 + 0x80000001 = 0x100000001, leaving 1.
  std::array<Word32, 2> mixed = {Word32::constant(0x80000000), alloc_word(cs, 0x80000001)};
  EXPECT_EQ(Word32::addmany(batcher, mixed).value, 1u);
  batcher.finish();
  EXPECT_TRUE(cs.is_satisfied());

  // One operand and eleven are both refused, just outside the counts of two and ten accepted
  // above.
  std::array<Word32, 1> one_op = {Word32::constant(1)};
  EXPECT_THROW(Word32::addmany(batcher, one_op), InternalFailure);
  std::vector<Word32> eleven(11, Word32::constant(1));
  EXPECT_THROW(Word32::addmany(batcher, eleven), InternalFailure);
}

// k equalities of `bits` bits each: number of emitted constraints.
std::size_t batched(std::size_t k, std::size_t bits) {
  TestConstraintSystem cs;
  EqualityBatcher batcher(cs);
  for (std::size_t i = 0; i < k; ++i) {
    // Each variable is compared with itself, so every equality holds and the count depends only on
    // k and bits.
    NumVariable x = NumVariable::alloc(cs, "x", Fr::from_u64(i));
    batcher.enforce_equal(bits, x.lc(), x.lc());
  }
  batcher.finish();
  // Holds only because allocating a NumVariable adds no constraint of its own.
  EXPECT_EQ(cs.num_constraints(), batcher.emitted());
  EXPECT_TRUE(cs.is_satisfied());
  return batcher.emitted();
}

TEST(EqualityBatcher, CapacityEdges) {
  EXPECT_EQ(batched(0, 34), 0u);
  EXPECT_EQ(batched(7, 34), 1u);   // 238 bits
  EXPECT_EQ(batched(8, 34), 2u);   // 272 > 253: the eighth starts a new one
  EXPECT_EQ(batched(1, 253), 1u);  // the largest single equality
  EXPECT_EQ(batched(2, 127), 2u);  // 254 bits do not fit
  TestConstraintSystem cs;
  EqualityBatcher batcher(cs);
  // One bit over the largest single equality, so it is refused outright instead of starting a new
  // constraint.
  EXPECT_THROW(batcher.enforce_equal(254, {}, {}), InternalFailure);
}

TEST(EqualityBatcher, PackedEqualitiesStillCatchEachMismatch) {
  // Three 8-bit equalities; the middle one is false.
  TestConstraintSystem cs;
  EqualityBatcher batcher(cs);
  // Only 200 against 201 differs; the true equalities packed on either side must not hide it.
  const std::uint64_t left[] = {10, 200, 255}, right[] = {10, 201, 255};
  for (int i = 0; i < 3; ++i) {
    NumVariable l = NumVariable::alloc(cs, "l", Fr::from_u64(left[i]));
    NumVariable r = NumVariable::alloc(cs, "r", Fr::from_u64(right[i]));
    batcher.enforce_equal(8, l.lc(), r.lc());
  }
  batcher.finish();
  // 3 * 8 = 24 bits fit in one constraint, so the mismatch has to show in that shared one.
  EXPECT_EQ(cs.num_constraints(), 1u);
  EXPECT_FALSE(cs.is_satisfied());
}

}  // namespace
}  // namespace kvolt::circuit
