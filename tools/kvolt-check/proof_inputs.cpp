/*
 * Flattens a shielded description into the Fr elements its Groth16 proof is verified against.
 * Points go in as affine x then y, field elements unchanged and the nullifier as packed bits.
 */
#include "proof_inputs.hpp"

#include <span>

#include "bls12_381/g1.hpp"
#include "bls12_381/g2.hpp"
#include "circuit/packing.hpp"

namespace kvolt::check {

using bls12_381::G1Affine;
using bls12_381::G2Affine;

namespace {

void push_point(std::vector<fields::Fr>& inputs, const jubjub::EdwardsPoint& p) {
  const jubjub::EdwardsAffine a = p.to_affine();
  inputs.push_back(a.x);
  inputs.push_back(a.y);
}

}  // namespace

std::vector<fields::Fr> spend_public_inputs(const transaction::SpendDescription& spend) {
  std::vector<fields::Fr> inputs;
  push_point(inputs, spend.rk);
  push_point(inputs, spend.cv);
  inputs.push_back(spend.anchor);
  // One Fr can't hold all 256 bits: the first element takes bits 0 to 253, the second bits 254 and
  // 255, so a last nullifier byte of 0xC0 makes it 3.
  const std::vector<fields::Fr> nf = circuit::compute_packing(circuit::bytes_to_bits(spend.nullifier));
  inputs.insert(inputs.end(), nf.begin(), nf.end());
  return inputs;
}

std::vector<fields::Fr> output_public_inputs(const transaction::OutputDescription& output) {
  std::vector<fields::Fr> inputs;
  push_point(inputs, output.cv);
  push_point(inputs, output.ephemeral_key);
  inputs.push_back(output.cmu);
  return inputs;
}

}  // namespace kvolt::check
