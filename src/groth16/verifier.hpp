// Groth16 verification against a prepared verifying key:
//   e(A, B) * e(acc, -gamma) * e(C, -delta) == e(alpha, beta),
// acc = ic[0] + sum x_i * ic[i], with one multi-pair Miller loop and one
// final exponentiation.
#pragma once

#include <span>
#include <vector>

#include "bls12_381/pairing.hpp"
#include "fields/fields.hpp"
#include "groth16/parameters.hpp"
#include "groth16/proof.hpp"
#include "parallel/worker_pool.hpp"

namespace kvolt::groth16 {

struct PreparedVerifyingKey {
  bls12_381::Fq12 alpha_beta_pairing;   // e(alpha_g1, beta_g2)
  bls12_381::PreparedG2 minus_gamma_g2;  // -gamma_g2, prepared
  bls12_381::PreparedG2 minus_delta_g2;  // -delta_g2, prepared
  std::vector<G1Affine> ic;
};

// Computes e(alpha, beta), prepares -gamma and -delta, copies ic.
PreparedVerifyingKey prepare_key(const VerifyingKey& vk);

// True exactly when the proof verifies for the public inputs (constant one
// not included). Throws circuit::ProvingError(MalformedVerifyingKey) when
// inputs.size() + 1 != pvk.ic.size(). A final exponentiation without a value
// is an internal failure.
bool check_proof(const PreparedVerifyingKey& pvk, const Groth16Proof& proof,
                 std::span<const fields::Fr> inputs);

// The part of a check that depends on the public inputs alone, the Miller
// loop of (acc, -gamma): a prover computes it while it creates the proof.
// Throws as check_proof.
struct PreparedInputs {
  bls12_381::Fq12 gamma_loop;
};
PreparedInputs prepare_inputs(const PreparedVerifyingKey& pvk, std::span<const fields::Fr> inputs);

// check_proof for the inputs `inputs` was prepared from, with the Miller
// loops of (A, B) and (C, -delta) side by side on the pool and the calling
// thread (the product of the three loops is the three-pair loop's value), then
// the final exponentiation.
bool check_proof(const PreparedVerifyingKey& pvk, const Groth16Proof& proof, const PreparedInputs& inputs,
                 const parallel::WorkerPool& pool);

}  // namespace kvolt::groth16
