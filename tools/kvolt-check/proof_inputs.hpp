// What a Groth16 verifier needs from a transaction's descriptions besides the
// proof itself: the public inputs in the order the Spend and Output circuits
// allocate them.
#pragma once

#include <vector>

#include "fields/fields.hpp"
#include "groth16/proof.hpp"
#include "transaction/transaction_data.hpp"

namespace kvolt::check {

// rk.x, rk.y, cv.x, cv.y (affine Edwards coordinates), anchor, and the 256
// nullifier bits (byte order, least significant bit first) packed into two
// Fr elements: 7 inputs, the constant one not included.
std::vector<fields::Fr> spend_public_inputs(const transaction::SpendDescription& spend);

// cv.x, cv.y, epk.x, epk.y, cmu: 5 inputs.
std::vector<fields::Fr> output_public_inputs(const transaction::OutputDescription& output);

}  // namespace kvolt::check
