// A proof is a function of the circuit's witness, the parameters and the
// randomness r, s alone: not of the thread count, nor of how the prover
// schedules its transforms and multi-exponentiations.
#include <gtest/gtest.h>

#include "circuit/output_circuit.hpp"
#include "circuit/spend_circuit.hpp"
#include "groth16/prover.hpp"
#include "primitives/blake2.hpp"
#include "prover_fixture.hpp"
#include "support/wallet_fixtures.hpp"
#include "util/hex.hpp"

namespace kvolt::prover {
namespace {

using fields::Fr;
using fields::Fs;

// A Spend witness with every value fixed: a note at position 3 of a small
// tree, owned by a fixed account.
circuit::SpendCircuit fixed_spend() {
  const test::Account owner = test::account(7, 0);
  const notes::Note note = *notes::create_note(owner.address, 50000, Fs::from_u64(1234567));
  notes::CommitmentTree tree;
  for (std::uint64_t i = 1; i <= 3; ++i) tree.append(notes::Node::from_fr(Fr::from_u64(i)));
  tree.append(notes::Node::from_fr(note.cm()));
  const notes::IncrementalWitness witness = notes::IncrementalWitness::from_tree(tree);
  const notes::MerklePath path = witness.path();

  circuit::SpendCircuit c;
  c.value_commitment = circuit::ValueCommitmentOpening{note.value, Fs::from_u64(7654321)};
  c.proof_generation_key = owner.xsk.expanded_key.proof_generation_key();
  c.payment_address = owner.address;
  c.commitment_randomness = note.rcm;
  c.ar = Fs::from_u64(42);
  for (std::size_t i = 0; i < circuit::kSpendTreeDepth; ++i) {
    c.auth_path[i] = circuit::AuthPathEntry{path.auth_path[i].sibling, path.auth_path[i].is_left};
  }
  c.anchor = witness.root().to_fr();
  return c;
}

// An Output witness with every value fixed.
circuit::OutputCircuit fixed_output() {
  circuit::OutputCircuit c;
  c.value_commitment = circuit::ValueCommitmentOpening{30000, Fs::from_u64(7654321)};
  c.payment_address = test::account(8, 0).address;
  c.commitment_randomness = Fs::from_u64(1234567);
  c.esk = Fs::from_u64(424242);
  return c;
}

// The digest of the proof for r = 3, s = 5, after checking that it is the
// same on one thread, on three and on every processor.
std::string proof_digest(const circuit::Circuit& c, const groth16::ProvingParameters& params) {
  const Fr r = Fr::from_u64(3), s = Fr::from_u64(5);
  std::string first;
  for (unsigned threads : {1u, 3u, parallel::online_processors()}) {
    const parallel::WorkerPool pool(threads);
    const auto bytes = groth16::create_proof(c, params, r, s, pool).to_bytes();
    const std::string digest = util::to_hex(primitives::blake2b_256("", bytes));
    if (first.empty()) first = digest;
    EXPECT_EQ(digest, first) << threads << " threads";
  }
  return first;
}

// The proofs have the bytes the prover has always made for these witnesses,
// whatever the thread count: the Spend's transforms are cut into parts
// (unevenly over three threads), the Output's small domain keeps them whole
// and computes its quotient beside the other sums.
TEST(ProofDeterminism, SameProofsOnEveryThreadCount) {
  const LocalProver& prover = test::shared_prover();
  EXPECT_EQ(proof_digest(fixed_spend(), prover.parameters().spend_params),
            "9c2c424edf4d9caa32f6a16be9994988f7dc36017edf9b90a95d498de16bf21e");
  EXPECT_EQ(proof_digest(fixed_output(), prover.parameters().output_params),
            "8f86d2da7c31906dd9c06567e75e59b3776d7909a3e51501d68310bf282a1ad4");
}

}  // namespace
}  // namespace kvolt::prover
