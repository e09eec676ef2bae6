// The Pedersen hash inside the circuit, over the Pedersen circuit tables of
// the segment generators.
#pragma once

#include <span>

#include "circuit/ecc.hpp"
#include "jubjub/pedersen_hash.hpp"

namespace kvolt::circuit {

// The point pedersen_hash(personalization, bits) of the Jubjub layer. The six
// personalisation bits (constants) precede the input. Each segment of up to 63
// windows of 3 bits sums its signed window lookups with Montgomery additions
// (the new window point is the receiver), is converted to Edwards form and
// added to the total (the new segment is the receiver). Starting a segment
// with no segment table left is an internal failure ("enough segments").
CircuitEdwardsPoint pedersen_hash(ConstraintSystem& cs, const jubjub::Personalization& personalization,
                                  std::span<const BoolTerm> bits);

}  // namespace kvolt::circuit
