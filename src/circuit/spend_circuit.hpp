// The Spend circuit: proves knowledge of a note in the commitment tree under
// the public anchor, of the keys that own it, and that the public value
// commitment, randomised key rk and nullifier belong to it.
//
// Public inputs after the constant one, in allocation order: rk.x, rk.y,
// cv.x, cv.y, anchor, and the 256 nullifier bits packed into two inputs.
#pragma once

#include <array>
#include <optional>
#include <utility>

#include "circuit/constraint_system.hpp"
#include "circuit/value_commitment.hpp"
#include "keys/address.hpp"
#include "keys/spending_key.hpp"

namespace kvolt::circuit {

// Depth of the note commitment tree: entries of an authentication path.
inline constexpr std::size_t kSpendTreeDepth = 32;

// One authentication path entry: the sibling node and whether the current
// node is the right child.
struct AuthPathEntry {
  Fr sibling;
  bool is_right = false;
};

// Every witness value is optional so that the parameter setup can synthesise
// the circuit without one; proving needs them all (absent ones fail with
// AssignmentMissing, as does a diversifier without a diversified base).
struct SpendCircuit final : Circuit {
  std::optional<ValueCommitmentOpening> value_commitment;
  std::optional<keys::ProofGenerationKey> proof_generation_key;
  std::optional<keys::PaymentAddress> payment_address;  // only the diversifier is used
  std::optional<fields::Fs> commitment_randomness;      // rcm
  std::optional<fields::Fs> ar;                         // spend randomiser
  std::array<std::optional<AuthPathEntry>, kSpendTreeDepth> auth_path;  // leaf level first
  std::optional<Fr> anchor;

  // Allocates and enforces the whole circuit, in its fixed order.
  void synthesize(ConstraintSystem& cs) const override;
};

}  // namespace kvolt::circuit
