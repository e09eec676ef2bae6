// The prover's assignment: each constraint's A, B and C values under the
// witness, and which variables occur in some A or B combination.
#include <gtest/gtest.h>

#include "groth16/prover.hpp"
#include "util/error.hpp"

namespace kvolt::groth16 {
namespace {

using circuit::LinearCombination;
using circuit::Variable;

// Every way a term is summed: a zero value, a value one, a coefficient one,
// minus one or another, a variable twice, an input, the constant one.
TEST(ProofAssignment, EvaluatesEveryKindOfTermAndMarksTheColumns) {
  ProofAssignment cs;
  const Fr seven = Fr::from_u64(7), five = Fr::from_u64(5), three = Fr::from_u64(3);
  const Variable x = cs.alloc("x", [&] { return seven; });            // aux 0
  const Variable zero = cs.alloc("zero", [] { return Fr::zero(); });  // aux 1
  const Variable bit = cs.alloc("bit", [] { return Fr::one(); });     // aux 2
  const Variable only_c = cs.alloc("only in C", [&] { return three; });  // aux 3
  const Variable in = cs.alloc_input("in", [&] { return five; });     // input 1

  LinearCombination a = LinearCombination::of(x, three);  // 21
  a.add(zero, three).add(bit, three).add(x).sub(x);       // + 0 + 3 + 7 - 7
  a.add(in, three);                                       // + 15
  LinearCombination b = LinearCombination::of(in).sub(bit).add(Variable::one(), five);  // 5 - 1 + 5
  LinearCombination c = LinearCombination::of(x).sub(in, three).add(x, seven).add(only_c);  // 7 - 15 + 49 + 3
  cs.enforce("", a, b, c);
  cs.enforce("", {}, LinearCombination::of(zero), {});

  ASSERT_EQ(cs.a.size(), 2u);
  EXPECT_EQ(cs.a[0], Fr::from_u64(21 + 3 + 15));
  EXPECT_EQ(cs.b[0], Fr::from_u64(9));
  EXPECT_EQ(cs.c[0], Fr::from_u64(7 + 49 + 3) - Fr::from_u64(15));
  EXPECT_EQ(cs.a[1], Fr::zero());
  EXPECT_EQ(cs.b[1], Fr::zero());
  EXPECT_EQ(cs.c[1], Fr::zero());

  // A marks aux 0, 1, 2; B marks aux 1, 2 and inputs 0, 1; C marks nothing.
  const auto marked = [](const DensityMask& m) {
    std::vector<bool> bits;
    for (std::size_t i = 0; i < m.size(); ++i) bits.push_back(m.get(i));
    return bits;
  };
  EXPECT_EQ(marked(cs.a_aux_density), (std::vector<bool>{true, true, true, false}));
  EXPECT_EQ(marked(cs.b_aux_density), (std::vector<bool>{false, true, true, false}));
  EXPECT_EQ(marked(cs.b_input_density), (std::vector<bool>{true, true}));
  EXPECT_EQ(cs.a_aux_density.count(), 3u);
  EXPECT_EQ(cs.b_aux_density.count(), 2u);
}

TEST(ProofAssignment, AConstraintOverAVariableNotAllocatedIsAnInternalFailure) {
  ProofAssignment cs;
  cs.alloc("x", [] { return Fr::one(); });
  for (Variable v : {Variable::aux(1), Variable::input(1)}) {
    EXPECT_THROW(cs.enforce("", LinearCombination::of(v), {}, {}), InternalFailure);
    EXPECT_THROW(cs.enforce("", {}, LinearCombination::of(v), {}), InternalFailure);
    EXPECT_THROW(cs.enforce("", {}, {}, LinearCombination::of(v)), InternalFailure);
  }
}

}  // namespace
}  // namespace kvolt::groth16
