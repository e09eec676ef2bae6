// The note commitment inside the Spend and Output circuits.
#pragma once

#include <optional>
#include <vector>

#include "circuit/boolean.hpp"
#include "circuit/constraint_system.hpp"
#include "circuit/ecc.hpp"

namespace kvolt::circuit {

// cm = PedersenHash(note commitment personalisation, note_bits) +
// [rcm] G_note_rand. Allocates and constrains, in this order: the hash
// (namespace "note content hash"), the 252 bits of rcm ("rcm"), the
// fixed-base product ("computation of commitment randomness") and the sum
// ("randomization of note commitment"). Requires the 576-bit preimage
// value || g_d || pk_d.
CircuitEdwardsPoint note_commitment(ConstraintSystem& cs, const std::vector<BoolTerm>& note_bits,
                                    const std::optional<fields::Fs>& rcm);

}  // namespace kvolt::circuit
