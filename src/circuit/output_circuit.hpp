// The Output circuit: proves that a new note's commitment cmu, its value
// commitment and the ephemeral key epk are consistent.
//
// Public inputs after the constant one, in allocation order: cv.x, cv.y,
// epk.x, epk.y, cmu.
#pragma once

#include <optional>

#include "circuit/constraint_system.hpp"
#include "circuit/value_commitment.hpp"
#include "keys/address.hpp"

namespace kvolt::circuit {

// Witness values are optional for the parameter setup; proving needs them all.
struct OutputCircuit final : Circuit {
  std::optional<ValueCommitmentOpening> value_commitment;
  std::optional<keys::PaymentAddress> payment_address;
  std::optional<fields::Fs> commitment_randomness;  // rcm
  std::optional<fields::Fs> esk;                    // ephemeral secret key

  // Allocates and enforces the whole circuit, in its fixed order.
  void synthesize(ConstraintSystem& cs) const override;
};

}  // namespace kvolt::circuit
