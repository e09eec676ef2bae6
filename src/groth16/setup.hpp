// Deterministic Groth16 parameter generation for any circuit.
//
// The circuit is synthesised into a recording constraint system (witness
// value functions are never called), the constraint Input i * 0 = 0 is added
// for every input exactly as the prover adds it, and with toxic waste
// (alpha, beta, gamma, delta, tau) the key is
//   vk: alpha, beta (G1, G2), gamma (G2), delta (G1, G2),
//       ic_i = (beta A_i(tau) + alpha B_i(tau) + C_i(tau)) / gamma   (inputs)
//   l_j  = (beta A_j(tau) + alpha B_j(tau) + C_j(tau)) / delta       (aux)
//   h_i  = tau^i Z(tau) / delta, i < m - 1
//   a, b_g1, b_g2: A_j(tau), B_j(tau) for the variables the prover's
//   density masks select (every input for a).
// A_j(tau) = sum over rows k of A's coefficient of j in row k times L_k(tau),
// L_k the Lagrange basis of the FFT domain.
//
// The toxic waste must be discarded: whoever knows it can forge proofs.
// Results depend only on the circuit and the waste (or seed), never on the
// thread count.
#pragma once

#include "circuit/constraint_system.hpp"
#include "fields/fields.hpp"
#include "parallel/worker_pool.hpp"
#include "groth16/parameters.hpp"
#include "groth16/seeded_random.hpp"

namespace kvolt::groth16 {

struct ToxicWaste {
  fields::Fr alpha, beta, gamma, delta, tau;
};

// Draws alpha, beta, gamma, delta, tau in that order, each a non-zero
// uniform Fr element (zero draws are repeated).
ToxicWaste draw_toxic_waste(primitives::RandomSource& rng);

// The proving parameters of `circuit` for the given waste. Throws
// circuit::ProvingError: PolynomialDegreeTooLarge; UnconstrainedVariable
// when an aux variable occurs in no constraint; UnexpectedIdentity when a
// key point would be the point at infinity (e.g. tau a root of Z, or a zero
// gamma or delta), which the file format cannot carry.
ProvingParameters generate_parameters(const circuit::Circuit& circuit, const ToxicWaste& waste,
                                      const parallel::WorkerPool& pool);

// generate_parameters with the waste drawn from SeededRandom(seed).
ProvingParameters generate_parameters(const circuit::Circuit& circuit, const SeededRandom::Seed& seed,
                                      const parallel::WorkerPool& pool);

}  // namespace kvolt::groth16
