// One LocalProver over the build's generated test-network files, loaded once
// per test process with the test network's digests (which the library has
// built in unless configured for other files), and what the tests need to
// check proofs as a verifier would.
#pragma once

#include <string>
#include <vector>

#include "circuit/packing.hpp"
#include "groth16/verifier.hpp"
#include "notes/note.hpp"
#include "prover/local_prover.hpp"
#include "transaction/transaction_data.hpp"

namespace kvolt::test {

inline std::string spend_params_path() { return std::string(KVOLT_PARAMS_DIR) + "/quorvel-spend.params"; }
inline std::string output_params_path() { return std::string(KVOLT_PARAMS_DIR) + "/quorvel-output.params"; }

inline constexpr const char* kTestNetworkSpendDigest = KVOLT_TEST_NETWORK_SPEND_PARAMS_DIGEST;
inline constexpr const char* kTestNetworkOutputDigest = KVOLT_TEST_NETWORK_OUTPUT_PARAMS_DIGEST;

// LocalProver::load with the test network's digests.
inline prover::LocalProver load_test_network(const std::string& spend_path, const std::string& output_path) {
  return prover::LocalProver::load(spend_path, kTestNetworkSpendDigest, output_path, kTestNetworkOutputDigest);
}

inline prover::LocalProver& shared_prover() {
  static prover::LocalProver prover = load_test_network(spend_params_path(), output_params_path());
  return prover;
}

inline const groth16::PreparedVerifyingKey& output_verifying_key() { return shared_prover().parameters().output_vk; }

inline groth16::Groth16Proof decode_proof(const transaction::GrothProof& bytes) {
  using bls12_381::G1Affine;
  using bls12_381::G2Affine;
  return groth16::Groth16Proof{
      G1Affine::decode_compressed_checked(std::span<const std::uint8_t, 48>(bytes.data(), 48)),
      G2Affine::decode_compressed_checked(std::span<const std::uint8_t, 96>(bytes.data() + 48, 96)),
      G1Affine::decode_compressed_checked(std::span<const std::uint8_t, 48>(bytes.data() + 144, 48))};
}

// rk, cv, anchor, nullifier packed into two inputs: what a verifier feeds the
// Spend verifying key.
inline std::vector<fields::Fr> spend_public_inputs(const jubjub::EdwardsPoint& rk, const jubjub::EdwardsPoint& cv,
                                                   const fields::Fr& anchor, const notes::Nullifier& nf) {
  const auto rk_a = rk.to_affine();
  const auto cv_a = cv.to_affine();
  std::vector<fields::Fr> inputs{rk_a.x, rk_a.y, cv_a.x, cv_a.y, anchor};
  for (const fields::Fr& x : circuit::compute_packing(circuit::bytes_to_bits(nf))) inputs.push_back(x);
  return inputs;
}

// cv, epk, cmu: what a verifier feeds the Output verifying key.
inline std::vector<fields::Fr> output_public_inputs(const jubjub::EdwardsPoint& cv, const jubjub::EdwardsPoint& epk,
                                                    const fields::Fr& cmu) {
  const auto cv_a = cv.to_affine();
  const auto epk_a = epk.to_affine();
  return {cv_a.x, cv_a.y, epk_a.x, epk_a.y, cmu};
}

}  // namespace kvolt::test
