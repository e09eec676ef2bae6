#include "groth16/verifier.hpp"

#include "circuit/constraint_system.hpp"
#include "util/error.hpp"

namespace kvolt::groth16 {

PreparedVerifyingKey prepare_key(const VerifyingKey& vk) {
  PreparedVerifyingKey pvk;
  pvk.alpha_beta_pairing = bls12_381::pairing(vk.alpha_g1, vk.beta_g2);
  pvk.minus_gamma_g2 = bls12_381::prepare_g2(vk.gamma_g2.negated());
  pvk.minus_delta_g2 = bls12_381::prepare_g2(vk.delta_g2.negated());
  pvk.ic = vk.ic;
  return pvk;
}

bool check_proof(const PreparedVerifyingKey& pvk, const Groth16Proof& proof,
                 std::span<const fields::Fr> inputs) {
  if (inputs.size() + 1 != pvk.ic.size()) {
    throw circuit::ProvingError(circuit::ProvingErrorKind::MalformedVerifyingKey);
  }
  bls12_381::G1Projective acc = pvk.ic[0].to_projective();
  for (std::size_t i = 0; i < inputs.size(); ++i) acc.add_assign(pvk.ic[i + 1].mul(inputs[i]));
  const G1Affine acc_affine = acc.to_affine();

  const bls12_381::PreparedG2 b = bls12_381::prepare_g2(proof.b);
  const bls12_381::MillerPair pairs[3] = {
      {&proof.a, &b}, {&acc_affine, &pvk.minus_gamma_g2}, {&proof.c, &pvk.minus_delta_g2}};
  const auto result = bls12_381::final_power(bls12_381::miller_product(pairs));
  if (!result) internal_failure("final exponentiation of the verification has no value");
  return *result == pvk.alpha_beta_pairing;
}

}  // namespace kvolt::groth16
