// The state that links the proofs of one transaction to its binding
// signature.
#pragma once

#include "fields/fields.hpp"
#include "jubjub/edwards.hpp"
#include "transaction/prover.hpp"

namespace kvolt::prover {

// One per transaction; made by LocalProver::create_context, mutated by every
// proof, read by sign_binding. Invariant: bvk == [bsk] G_value_rand +
// [sum of spent values - sum of output values] G_value, because each spend
// adds (rcv, cv) and each output subtracts them.
struct ProvingContext final : transaction::ProvingContext {
  // Sum of the spends' value-commitment randomness minus the outputs'.
  fields::Fs bsk = fields::Fs::zero();
  // Sum of the spends' value commitments minus the outputs'; starts neutral.
  jubjub::PrimeOrderPoint bvk = jubjub::PrimeOrderPoint::zero();
};

}  // namespace kvolt::prover
