/*
 * Makes Spend and Output proofs with a real LocalProver and checks them as a verifier would,
 * against public inputs rebuilt from the returned points and the witness. A proving context links
 * the calls: bsk gathers commitment randomness, while bvk adds Spend commitments and subtracts
 * Output ones, and a binding signature comes out only if both fit the stated value balance. The
 * failure tests also check which accumulators had moved when the prover threw. Each test starts
 * its own context because that state carries over from call to call, and the last one repeats the
 * checks on a transaction from the builder.
 */
#include "prover/local_prover.hpp"

#include <gtest/gtest.h>

#include "jubjub/constants.hpp"
#include "jubjub/redjubjub.hpp"
#include "jubjub/value_commitment.hpp"
#include "prover_fixture.hpp"
#include "support/wallet_fixtures.hpp"
#include "transaction/builder.hpp"
#include "transaction/sighash.hpp"
#include "support/seeded_random.hpp"

namespace kvolt::prover {
namespace {

using fields::Fr;
using fields::Fs;
using jubjub::PrimeOrderPoint;
using test::shared_prover;

// Stands for a transaction hash where a test has no transaction; the bytes after the eighth are
// zero.
const std::array<std::uint8_t, 32> kSighash{1, 2, 3, 4, 5, 6, 7, 8};

Fs random_fs() { return Fs::random(kvolt::test::random()); }

// Contexts are handed out through the transaction interface, which is cast back here to read bsk
// and bvk. A context of another type throws std::bad_cast; ctx must not be null.
ProvingContext& own(std::unique_ptr<transaction::ProvingContext>& ctx) {
  return dynamic_cast<ProvingContext&>(*ctx);
}

// A note of `value` at position 3 of a small tree (so the path has the current
// node both as a right and as a left child), owned by a fixed account.
struct SpendWitness {
  test::Account owner;
  test::OwnedNote owned;
  keys::ProofGenerationKey pgk;
  // Re-randomises the spend key: the proof's rk is ak randomised by ar.
  Fs ar;
  notes::MerklePath path;
  Fr anchor;
};

// Path and anchor come from the same tree witness, so the result is provable as it stands. A test
// that wants a failure then alters one part.
SpendWitness spend_witness(std::uint64_t value) {
  SpendWitness w{test::account(7, 0), {}, {}, random_fs(), {}, {}};
  w.owned = test::notes_for(w.owner, {value})[0];
  w.pgk = w.owner.xsk.expanded_key.proof_generation_key();
  w.path = w.owned.witness.path();
  w.anchor = w.owned.witness.root().to_fr();
  return w;
}

// Anchor and path are passed separately, so a changed w.anchor reaches the prover even though the
// path still leads to the old root.
transaction::SpendProof prove(transaction::ProvingContext& ctx, const SpendWitness& w) {
  return shared_prover().prove_spend(ctx, w.pgk, w.owner.address.diversifier, w.owned.note.rcm, w.ar,
                                     w.owned.note.value, w.anchor, w.path);
}

// The nullifier depends on the note's position, so it must use the position of the path that is
// proven.
notes::Nullifier nullifier_of(const SpendWitness& w) {
  return w.owned.note.nf(w.pgk.to_viewing_key(), w.path.position);
}

// Every public input changed in turn (by adding one) makes the proof fail.
void expect_each_changed_input_rejected(const groth16::PreparedVerifyingKey& pvk, const groth16::Groth16Proof& proof,
                                        const std::vector<Fr>& inputs) {
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    // A fresh copy each round keeps the other inputs correct, so a rejection is due to input i
    // alone.
    std::vector<Fr> changed = inputs;
    changed[i] = changed[i] + Fr::one();
    EXPECT_FALSE(groth16::check_proof(pvk, proof, changed)) << "input " << i;
  }
}

// Keeps esk and rcm beside the address and value, because the ephemeral key and note commitment
// are recomputed from them.
struct OutputCase {
  keys::PaymentAddress to;
  Fs esk, rcm;
  std::uint64_t value;
};

// Only cv is taken from the proof; epk = [esk] g_d and the note commitment are worked out
// independently. Both optional results are dereferenced unchecked, so o.to needs a diversifier
// that has a base point.
std::vector<Fr> output_inputs(const OutputCase& o, const transaction::OutputProof& p) {
  const PrimeOrderPoint epk = o.to.diversifier.g_d()->mul(o.esk);
  return test::output_public_inputs(p.cv, epk, notes::create_note(o.to, o.value, o.rcm)->cm());
}

TEST(LocalProver, SpendAndOutputProofsVerifyAndBindToTheValueBalance) {
  const SpendWitness w = spend_witness(50000);
  // The same value as the Spend, so the net balance is 50000 - 50000 = 0.
  const OutputCase out{test::account(8, 0).address, random_fs(), random_fs(), 50000};
  auto ctx = shared_prover().create_context();
  EXPECT_EQ(own(ctx).bsk, Fs::zero());
  EXPECT_TRUE(own(ctx).bvk.is_zero());

  const transaction::SpendProof spend = prove(*ctx, w);
  EXPECT_EQ(spend.rk, jubjub::redjubjub::randomize_spend_key({w.pgk.ak}, w.ar).point);
  const std::vector<Fr> spend_inputs = test::spend_public_inputs(spend.rk, spend.cv, w.anchor, nullifier_of(w));
  const groth16::Groth16Proof spend_proof = test::decode_proof(spend.zkproof);
  const auto& spend_vk = shared_prover().parameters().spend_vk;
  EXPECT_TRUE(groth16::check_proof(spend_vk, spend_proof, spend_inputs));
  expect_each_changed_input_rejected(spend_vk, spend_proof, spend_inputs);

  const transaction::OutputProof output = shared_prover().prove_output(*ctx, out.esk, out.to, out.rcm, out.value);
  const std::vector<Fr> out_inputs = output_inputs(out, output);
  const groth16::Groth16Proof output_proof = test::decode_proof(output.zkproof);
  EXPECT_TRUE(groth16::check_proof(test::output_verifying_key(), output_proof, out_inputs));
  expect_each_changed_input_rejected(test::output_verifying_key(), output_proof, out_inputs);

  // Equal values: the commitments balance to 0 and to nothing else.
  EXPECT_EQ(own(ctx).bvk, spend.cv - output.cv);
  // With equal values the value parts of the two commitments cancel and only randomness is left,
  // which makes bsk the signing key for bvk.
  const auto sig = shared_prover().sign_binding(*ctx, 0, kSighash);
  ASSERT_TRUE(sig.has_value());
  EXPECT_TRUE(jubjub::binding_verify(spend.cv - output.cv, 0, kSighash, *sig));
  // One unit off in either direction leaves a value part that bsk cannot account for, and the
  // refusal is an empty result rather than an exception.
  EXPECT_FALSE(shared_prover().sign_binding(*ctx, 1, kSighash).has_value());
  EXPECT_FALSE(shared_prover().sign_binding(*ctx, -1, kSighash).has_value());
}

TEST(LocalProver, SpendNotUnderTheAnchorFailsAfterChangingBsk) {
  SpendWitness w = spend_witness(1000);
  // The path still hashes to the old root, so the witness contradicts the anchor.
  w.anchor = w.anchor + Fr::one();
  auto ctx = shared_prover().create_context();
  try {
    prove(*ctx, w);
    // FAIL returns from the test, so the accumulator checks below run only after the expected
    // exception.
    FAIL() << "a spend under the wrong anchor was proven";
  } catch (const InternalFailure& e) {
    FAIL() << "internal failure: " << e.what();
  } catch (const WalletError& e) {
    EXPECT_STREQ(e.what(), kSpendProofError);
  }
  // The randomness is added before proving and the commitment only after success, so a failed
  // Spend leaves the two accumulators out of step.
  EXPECT_NE(own(ctx).bsk, Fs::zero());
  EXPECT_TRUE(own(ctx).bvk.is_zero());
}

TEST(LocalProver, DiversifierWithoutBaseFailsBeforeProving) {
  SpendWitness w = spend_witness(1000);
  // The loop below varies only the first byte, so it relies on some value of that byte giving no
  // base point.
  keys::Diversifier d;
  while (d.g_d().has_value()) ++d.bytes[0];
  auto ctx = shared_prover().create_context();
  try {
    // Called directly because prove() would take the owner's valid diversifier. Everything else in
    // the witness is good.
    shared_prover().prove_spend(*ctx, w.pgk, d, w.owned.note.rcm, w.ar, 1000, w.anchor, w.path);
    FAIL() << "a diversifier without g_d was accepted";
  } catch (const WalletError& e) {
    EXPECT_STREQ(e.what(), kSpendProofError);
  }
  // Even this early failure has already added randomness to bsk.
  EXPECT_NE(own(ctx).bsk, Fs::zero());
}

TEST(LocalProver, ZeroValueDummyOutputProvesAndUpdatesBothAccumulators) {
  // As the builder makes dummies: a random valid diversifier and a random pk_d.
  keys::Diversifier d;
  do kvolt::test::random().fill(d.bytes);
  while (!d.g_d().has_value());
  const PrimeOrderPoint pk_d = d.g_d()->mul(random_fs());
  const OutputCase out{keys::PaymentAddress{d, pk_d}, random_fs(), random_fs(), 0};

  auto ctx = shared_prover().create_context();
  const transaction::OutputProof output = shared_prover().prove_output(*ctx, out.esk, out.to, out.rcm, 0);
  EXPECT_TRUE(groth16::check_proof(test::output_verifying_key(), test::decode_proof(output.zkproof),
                                   output_inputs(out, output)));
  // A zero value still gets a blinded commitment, so both accumulators move.
  EXPECT_NE(own(ctx).bsk, Fs::zero());
  EXPECT_FALSE(own(ctx).bvk.is_zero());
  EXPECT_EQ(own(ctx).bvk, -output.cv);
  // bvk = [bsk] G_value_rand exactly when the values balance (here: nothing).
  EXPECT_EQ(own(ctx).bvk, jubjub::value_commitment(0, own(ctx).bsk));
}

// A proving key that does not match its verifying key (here a wrong delta in
// the Output proving key) makes proofs the network would reject: the prover
// must refuse them rather than hand them to the builder.
TEST(LocalProver, OutputProofThatDoesNotVerifyIsRefused) {
  // This is a copy, so the damage does not reach the prover shared by the other tests.
  groth16::SendParameters broken = shared_prover().parameters();
  // Only the key inside the proving parameters changes. The prepared output_vk stays correct, so
  // the new proof fails against it.
  broken.output_params.vk.delta_g1 = broken.output_params.vk.alpha_g1;
  LocalProver prover(std::move(broken));
  const OutputCase out{test::account(8, 0).address, random_fs(), random_fs(), 1000};
  auto ctx = prover.create_context();
  try {
    prover.prove_output(*ctx, out.esk, out.to, out.rcm, out.value);
    FAIL() << "an output proof that does not verify was returned";
  } catch (const InternalFailure& e) {
    FAIL() << "internal failure: " << e.what();
  } catch (const WalletError& e) {
    EXPECT_STREQ(e.what(), kOutputProofError);
  }
  // A refused Output must not count towards the balance.
  EXPECT_TRUE(own(ctx).bvk.is_zero());
}

TEST(LocalProver, BuildsATransactionWhoseProofsAndBindingSignatureVerify) {
  const test::Account alice = test::account(1, 0), bob = test::account(2, 0);
  const std::vector<test::OwnedNote> owned = test::notes_for(alice, {50000});
  transaction::Builder builder(1000);
  builder.add_spend(alice.xsk, alice.address.diversifier, owned[0].note, owned[0].witness);
  builder.add_output(alice.xfvk.fvk.ovk, bob.address, 30000);
  const transaction::BuiltTransaction built = builder.build(transaction::kQuorvelBranchId, shared_prover());
  const transaction::TransactionData& tx = built.transaction.data();
  ASSERT_EQ(tx.shielded_spends.size(), 1u);
  // One output was requested and two come back, the other added by the builder, so the loops below
  // check whatever the transaction holds.
  ASSERT_EQ(tx.shielded_outputs.size(), 2u);

  // Starts as the neutral point and rebuilds from the transaction alone the sum that the prover
  // kept in its context.
  jubjub::EdwardsPoint bvk;
  for (const transaction::SpendDescription& s : tx.shielded_spends) {
    EXPECT_TRUE(groth16::check_proof(shared_prover().parameters().spend_vk, test::decode_proof(s.zkproof),
                                     test::spend_public_inputs(s.rk, s.cv, s.anchor, s.nullifier)));
    bvk = bvk + s.cv;
  }
  for (const transaction::OutputDescription& o : tx.shielded_outputs) {
    EXPECT_TRUE(groth16::check_proof(test::output_verifying_key(), test::decode_proof(o.zkproof),
                                     test::output_public_inputs(o.cv, o.ephemeral_key, o.cmu)));
    bvk = bvk - o.cv;
  }
  ASSERT_TRUE(tx.binding_sig.has_value());
  // Recomputed from the finished transaction, it must equal the hash the builder signed before the
  // binding signature existed.
  const auto sighash = transaction::signature_hash(tx, transaction::kQuorvelBranchId, transaction::kSigHashAll);
  // The running sum has the general point type, while binding_verify wants one known to be in the
  // prime-order subgroup.
  const auto bvk_prime = bvk.check_prime_order();
  ASSERT_TRUE(bvk_prime.has_value());
  EXPECT_TRUE(jubjub::binding_verify(*bvk_prime, tx.value_balance, sighash, *tx.binding_sig));
}

}  // namespace
}  // namespace kvolt::prover
