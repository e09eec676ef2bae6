// The Pedersen hash gadget against the Jubjub layer's pedersen_hash.
#include <gtest/gtest.h>

#include "circuit/pedersen_hash.hpp"
#include "circuit/test_constraint_system.hpp"
#include "circuit_test_util.hpp"
#include "jubjub/pedersen_hash.hpp"
#include "support/test_support.hpp"

namespace kvolt::circuit {
namespace {

using jubjub::Personalization;
using testing::SeededRandom;

std::vector<bool> random_bits(SeededRandom& rng, std::size_t n) {
  std::vector<bool> bits;
  for (std::size_t i = 0; i < n; ++i) bits.push_back((rng.next_u32() & 1) != 0);
  return bits;
}

// Constraints of a hash over `windows` windows in the given segment sizes:
// one lookup constraint per window, an AND gate per window whose first two
// bits are allocated, three per Montgomery addition, then per segment a
// conversion (2) and, after the first, an Edwards addition (6).
std::size_t expected_constraints(const std::vector<std::size_t>& segment_windows, std::size_t and_gates) {
  std::size_t n = and_gates;
  for (std::size_t w : segment_windows) n += w + 3 * (w - 1) + 2;
  return n + 6 * (segment_windows.size() - 1);
}

TEST(PedersenHashCircuit, MatchesTheOutOfCircuitHash) {
  SeededRandom rng(8);
  struct Case {
    Personalization personalization;
    std::size_t bits;
    std::vector<std::size_t> segment_windows;
    std::size_t and_gates;
  };
  // 6 + 576 = 582 bits: 189 + 189 + 189 + 15 (5 windows). The first two
  // windows read constant personalisation bits only, so no AND gate there.
  // 6 + 510 = 516 bits: 189 + 189 + 138 (46 windows).
  const Case cases[] = {
      {Personalization::note_commitment(), 576, {63, 63, 63, 5}, 194 - 2},
      {Personalization::merkle_tree(0), 510, {63, 63, 46}, 172 - 2},
      {Personalization::merkle_tree(31), 510, {63, 63, 46}, 172 - 2},
      {Personalization::merkle_tree(5), 1, {3}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    for (std::size_t it = 0; it < 2; ++it) {
      const std::vector<bool> input = random_bits(rng, c.bits);
      TestConstraintSystem cs;
      std::vector<BoolTerm> bits = testing::alloc_bits(cs, input);
      const std::size_t before = cs.num_constraints();
      CircuitEdwardsPoint h = pedersen_hash(cs, c.personalization, bits);
      EXPECT_EQ(cs.num_constraints() - before, expected_constraints(c.segment_windows, c.and_gates));
      EXPECT_EQ(h.value(), jubjub::pedersen_hash(c.personalization, input).to_affine());
      EXPECT_TRUE(cs.is_satisfied()) << *cs.which_is_unsatisfied();
    }
  }
}

TEST(PedersenHashCircuit, FlippedInputBitIsUnsatisfied) {
  SeededRandom rng(9);
  const std::vector<bool> input = random_bits(rng, 60);
  TestConstraintSystem cs(true);
  std::vector<BoolTerm> bits = testing::alloc_bits(cs, input);
  pedersen_hash(cs, Personalization::note_commitment(), bits);
  ASSERT_TRUE(cs.is_satisfied());
  cs.set_value(bits[10].bit().variable, input[10] ? Fr::zero() : Fr::one());
  EXPECT_FALSE(cs.is_satisfied());
}

TEST(PedersenHashCircuit, MoreBitsThanSegmentsIsInternalFailure) {
  TestConstraintSystem cs;
  std::vector<BoolTerm> bits(5 * 189, BoolTerm::constant(false));
  EXPECT_THROW(pedersen_hash(cs, Personalization::note_commitment(), bits), InternalFailure);
}

}  // namespace
}  // namespace kvolt::circuit
