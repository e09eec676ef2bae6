// BLAKE2s-256 (RFC 7693, no key, 8-byte personalisation) inside the circuit.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "circuit/boolean.hpp"
#include "circuit/constraint_system.hpp"

namespace kvolt::circuit {

// The 256 digest bits of BLAKE2s(personal, input): output bit i is bit i % 8
// of digest byte i / 8, and input bits are read the same way (bit i of the
// message is bit i % 8 of byte i / 8). Requires input.size() % 8 == 0 and
// personal.size() == 8 (else internal failure). Each compression uses one
// EqualityBatcher for its 80 word additions; constant words (IV, counter,
// flags) cost nothing.
std::vector<BoolTerm> blake2s(ConstraintSystem& cs, std::span<const BoolTerm> input, std::string_view personal);

}  // namespace kvolt::circuit
