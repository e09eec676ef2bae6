// Helpers shared by the circuit tests: a seeded random source and bit views.
#pragma once

#include "support/seeded_random.hpp"

#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "circuit/boolean.hpp"
#include "primitives/random.hpp"

namespace kvolt::circuit::testing {

using kvolt::test::SeededRandom;

// The values of bit terms; every value must be known.
inline std::vector<bool> values_of(std::span<const BoolTerm> bits) {
  std::vector<bool> out;
  for (const BoolTerm& b : bits) out.push_back(b.value().value());
  return out;
}

// Allocates each bit with BitVariable::alloc and returns Is terms.
inline std::vector<BoolTerm> alloc_bits(ConstraintSystem& cs, const std::vector<bool>& bits) {
  std::vector<BoolTerm> out;
  for (bool b : bits) out.push_back(BoolTerm::is(BitVariable::alloc(cs, b)));
  return out;
}

}  // namespace kvolt::circuit::testing
