/*
 * Checks a proof by multiplying Miller loop values and comparing their final exponentiation with a
 * pairing computed in advance. prepare_key must run first; its result is only read afterwards, so
 * one prepared key can serve many checks. The loop that depends on the inputs can be computed
 * ahead by prepare_inputs, and both check_proof overloads end in the same comparison.
 */
#include "groth16/verifier.hpp"

#include <array>

#include "circuit/constraint_system.hpp"
#include "util/error.hpp"

namespace kvolt::groth16 {

namespace {

// acc = ic[0] + sum x_i * ic[i].
G1Affine input_point(const PreparedVerifyingKey& pvk, std::span<const fields::Fr> inputs) {
  // ic holds one point more than there are inputs, for the constant one: 2 inputs need 3 points.
  // Checking first keeps ic[0] and ic[i + 1] within bounds.
  if (inputs.size() + 1 != pvk.ic.size()) {
    throw circuit::ProvingError(circuit::ProvingErrorKind::MalformedVerifyingKey);
  }
  bls12_381::G1Projective acc = pvk.ic[0].to_projective();
  for (std::size_t i = 0; i < inputs.size(); ++i) acc.add_assign(pvk.ic[i + 1].mul(inputs[i]));
  return acc.to_affine();
}

// Whether the product of the Miller loops of the three pairs is e(alpha, beta)
// after the final exponentiation.
bool matches(const PreparedVerifyingKey& pvk, const bls12_381::Fq12& loops) {
  const auto result = bls12_381::final_power(loops);
  if (!result) internal_failure("final exponentiation of the verification has no value");
  return *result == pvk.alpha_beta_pairing;
}

}  // namespace

PreparedVerifyingKey prepare_key(const VerifyingKey& vk) {
  PreparedVerifyingKey pvk;
  pvk.alpha_beta_pairing = bls12_381::pairing(vk.alpha_g1, vk.beta_g2);
  // Negating gamma and delta puts their pairings on the product side, so a check compares against
  // alpha_beta_pairing alone.
  pvk.minus_gamma_g2 = bls12_381::prepare_g2(vk.gamma_g2.negated());
  pvk.minus_delta_g2 = bls12_381::prepare_g2(vk.delta_g2.negated());
  pvk.ic = vk.ic;
  return pvk;
}

bool check_proof(const PreparedVerifyingKey& pvk, const Groth16Proof& proof,
                 std::span<const fields::Fr> inputs) {
  const G1Affine acc = input_point(pvk, inputs);
  const bls12_381::PreparedG2 b = bls12_381::prepare_g2(proof.b);
  // The pairs hold pointers, so acc and b must stay alive until miller_product returns.
  const bls12_381::MillerPair pairs[3] = {{&proof.a, &b}, {&acc, &pvk.minus_gamma_g2}, {&proof.c, &pvk.minus_delta_g2}};
  return matches(pvk, bls12_381::miller_product(pairs));
}

PreparedInputs prepare_inputs(const PreparedVerifyingKey& pvk, std::span<const fields::Fr> inputs) {
  const G1Affine acc = input_point(pvk, inputs);
  const bls12_381::MillerPair pair{&acc, &pvk.minus_gamma_g2};
  return PreparedInputs{bls12_381::miller_product({&pair, 1})};
}

bool check_proof(const PreparedVerifyingKey& pvk, const Groth16Proof& proof, const PreparedInputs& inputs,
                 const parallel::WorkerPool& pool) {
  // (A, B) first: the longer of the two, since B is prepared as well.
  std::array<bls12_381::Fq12, 2> loops;
  // Each index writes only its own element of loops, so the two tasks need no lock.
  pool.parallel_for(2, [&](std::size_t i) {
    if (i == 0) {
      const bls12_381::PreparedG2 b = bls12_381::prepare_g2(proof.b);
      const bls12_381::MillerPair pair{&proof.a, &b};
      loops[0] = bls12_381::miller_product({&pair, 1});
    } else {
      const bls12_381::MillerPair pair{&proof.c, &pvk.minus_delta_g2};
      loops[1] = bls12_381::miller_product({&pair, 1});
    }
  });
  // gamma_loop must have been prepared with this same pvk, since its gamma and ic are already
  // folded into the value.
  return matches(pvk, loops[0] * loops[1] * inputs.gamma_loop);
}

}  // namespace kvolt::groth16
