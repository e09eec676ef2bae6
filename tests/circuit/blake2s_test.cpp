// BLAKE2s in the circuit against the library implementation.
#include <gtest/gtest.h>

#include "circuit/blake2s.hpp"
#include "circuit/packing.hpp"
#include "circuit/test_constraint_system.hpp"
#include "circuit_test_util.hpp"
#include "primitives/blake2.hpp"

namespace kvolt::circuit {
namespace {

using testing::SeededRandom;

// The same seed gives the same bytes on each run, so a failing case can be repeated.
std::vector<std::uint8_t> random_bytes(std::size_t n, std::uint64_t seed) {
  SeededRandom rng(seed);
  std::vector<std::uint8_t> out(n);
  rng.fill(out);
  return out;
}

// Wraps known bits as constants, which take no variable in the constraint system, unlike the
// result of alloc_bits.
std::vector<BoolTerm> constant_bits(const std::vector<bool>& bits) {
  std::vector<BoolTerm> out;
  for (bool b : bits) out.push_back(BoolTerm::constant(b));
  return out;
}

TEST(Blake2sCircuit, DigestEqualsLibraryDigest) {
  for (std::string_view personal : {"Kvoltivk", "12345678"}) {
    // The sizes surround the 64-byte block of BLAKE2s: empty input, part of a block, exactly one
    // block at 512 bits, one byte into a second at 520, and two full blocks at 1024.
    for (std::size_t bits : {0u, 8u, 256u, 512u, 520u, 1024u}) {
      SCOPED_TRACE(std::string(personal) + " " + std::to_string(bits));
      // The first character of the personalisation goes into the seed, so the two strings are
      // tested on different data at each size.
      const std::vector<std::uint8_t> data = random_bytes(bits / 8, bits + personal[0]);
      TestConstraintSystem cs;
      std::vector<BoolTerm> input = testing::alloc_bits(cs, bytes_to_bits(data));
      std::vector<BoolTerm> out = blake2s(cs, input, personal);
      ASSERT_EQ(out.size(), 256u);
      const auto expected = primitives::blake2s_256(personal, data);
      const std::vector<bool> expected_bits = bytes_to_bits(expected);
      EXPECT_EQ(testing::values_of(out), expected_bits);
      // Equal values show only that the witness was computed correctly; this shows that the
      // constraints accept it.
      EXPECT_TRUE(cs.is_satisfied()) << cs.which_is_unsatisfied().value_or("");
    }
  }
}

// When every input bit is constant, the whole hash is worked out while the circuit is built, so it
// adds neither constraints nor variables. The 40 bytes also leave the block partly filled.
TEST(Blake2sCircuit, ConstantInputCostsNothing) {
  const std::vector<std::uint8_t> data = random_bytes(40, 1);
  TestConstraintSystem cs;
  std::vector<BoolTerm> out = blake2s(cs, constant_bits(bytes_to_bits(data)), "Kvolt_nf");
  EXPECT_EQ(cs.num_constraints(), 0u);
  EXPECT_EQ(cs.num_aux(), 0u);
  EXPECT_EQ(testing::values_of(out), bytes_to_bits(primitives::blake2s_256("Kvolt_nf", data)));
}

// Constraints of the gadget alone, for allocated input bits: a regression
// figure (the parameter files depend on it staying the same).
std::size_t gadget_constraints(std::size_t bits) {
  TestConstraintSystem cs;
  std::vector<BoolTerm> input = testing::alloc_bits(cs, std::vector<bool>(bits, true));
  // Taken after the allocation, so whatever alloc_bits adds for the input is subtracted again
  // below.
  const std::size_t before = cs.num_constraints();
  blake2s(cs, input, "Kvoltivk");
  EXPECT_TRUE(cs.is_satisfied());
  return cs.num_constraints() - before;
}

TEST(Blake2sCircuit, ConstraintCounts) {
  EXPECT_EQ(gadget_constraints(512), 21006u);
  // A second block's chaining values are no longer constants, so more of its
  // xors cost a constraint.
  EXPECT_EQ(gadget_constraints(1024), 21006u + 21390u);
}

TEST(Blake2sCircuit, WrongWitnessBitIsCaught) {
  const std::vector<std::uint8_t> data = random_bytes(64, 9);
  TestConstraintSystem cs(true);
  std::vector<BoolTerm> input = testing::alloc_bits(cs, bytes_to_bits(data));
  std::vector<BoolTerm> out = blake2s(cs, input, "Kvoltivk");
  // Must hold before the bit is changed; otherwise the final check could fail for another reason
  // and prove nothing.
  ASSERT_TRUE(cs.is_satisfied());
  // Claiming a different message bit under the same digest wiring fails.
  cs.set_value(input[100].bit().variable, *input[100].value() ? Fr::zero() : Fr::one());
  // Only message bit 100 was flipped. The intermediate values and the digest still belong to the
  // old message, so at least one constraint no longer holds.
  EXPECT_FALSE(cs.is_satisfied());
}

TEST(Blake2sCircuit, MisuseIsInternalFailure) {
  TestConstraintSystem cs;
  std::vector<BoolTerm> seven(7, BoolTerm::constant(false));
  // Input has to be whole bytes, and 7 bits are not.
  EXPECT_THROW(blake2s(cs, seven, "Kvoltivk"), InternalFailure);
  // Empty input is allowed, as the digest test shows, so the refusal is due to the
  // personalisation, which has 5 bytes where BLAKE2s takes 8.
  EXPECT_THROW(blake2s(cs, {}, "Kvolt"), InternalFailure);
}

}  // namespace
}  // namespace kvolt::circuit
