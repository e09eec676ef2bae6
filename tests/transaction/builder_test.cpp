/*
 * Builds transactions from notes in a small commitment tree and checks the result from the
 * outside: signatures are verified, outputs are decrypted with the recipients' keys, and
 * nullifiers and anchors are compared with the notes spent. The commitment-only prover stands in
 * for real proofs and records what it was asked to prove. Because the builder shuffles spends and
 * outputs, the tests find them through the indices in the returned metadata. One test replays the
 * recorded random draws to predict those indices exactly.
 */
#include "transaction/builder.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

#include "jubjub/constants.hpp"
#include "jubjub/value_commitment.hpp"
#include "keys/diversifier_search.hpp"
#include "notes/commitment_tree.hpp"
#include "notes/note_encryption.hpp"
#include "transaction/sighash.hpp"
#include "support/commitment_only_prover.hpp"
#include "support/seeded_random.hpp"
#include "util/bytes.hpp"
#include "support/wallet_fixtures.hpp"

namespace kvolt::transaction {
namespace {

using test::Account;
using test::CommitmentOnlyProver;
using test::OwnedNote;
using test::account;
using test::notes_for;

using fields::Fs;
using jubjub::PrimeOrderPoint;

// Spends every note in owned, whatever the value, so the change is their sum minus value and the
// fee. The builder's own exceptions pass through, which lets the error tests wrap the whole call
// in error_of.
BuiltTransaction pay(const Account& from, const std::vector<OwnedNote>& owned, const keys::PaymentAddress& to,
                     std::int64_t value, CommitmentOnlyProver& prover, const notes::Memo& memo = notes::Memo::empty()) {
  Builder b(1000);
  for (const OwnedNote& o : owned) b.add_spend(from.xsk, from.address.diversifier, o.note, o.witness);
  b.add_output(from.xfvk.fvk.ovk, to, value, memo);
  return b.build(kQuorvelBranchId, prover);
}

using kvolt::test::error_of;
TEST(Builder, PaysWithChangeAndSignsEverything) {
  const Account alice = account(1, 0), bob = account(2, 0);
  CommitmentOnlyProver prover;
  const notes::Memo memo = notes::Memo::from_bytes(util::Bytes{'t', 'h', 'x'});
  BuiltTransaction built = pay(alice, notes_for(alice, {50000}), bob.address, 30000, prover, memo);
  const TransactionData& tx = built.transaction.data();

  EXPECT_EQ(prover.contexts, 1);
  // The counts are asserted, not just expected, because the code below indexes into these vectors.
  ASSERT_EQ(tx.shielded_spends.size(), 1u);
  ASSERT_EQ(tx.shielded_outputs.size(), 2u);
  ASSERT_EQ(built.metadata.output_indices.size(), 2u);
  // The balance is what leaves the shielded side: 50000 spent minus 30000 paid minus 10000 change
  // leaves the 10000 fee.
  EXPECT_EQ(tx.value_balance, kDefaultFee);
  // The builder was given height 1000, and the transaction expires 20 blocks later.
  EXPECT_EQ(tx.expiry_height, 1020u);

  const auto sighash = signature_hash(tx, kQuorvelBranchId, kSigHashAll);
  const SpendDescription& spend = tx.shielded_spends[0];
  // The spend signature covers the bytes of rk followed by the sighash, in that order; the binding
  // signature further down is checked against the same sighash.
  const auto rk_bytes = spend.rk.to_bytes();
  util::Bytes message(rk_bytes.begin(), rk_bytes.end());
  message.insert(message.end(), sighash.begin(), sighash.end());
  auto rk = spend.rk.check_prime_order();
  ASSERT_TRUE(rk);
  EXPECT_TRUE(jubjub::redjubjub::verify({*rk}, message, *spend.spend_auth_sig, jubjub::FixedGenerator::G_spend));

  // bvk is what a verifier derives: spend commitments minus output commitments.
  jubjub::EdwardsPoint bvk = spend.cv;
  // This repeats the prover's running sum from the published commitments alone, so it also shows
  // that the shuffle and the signing left them consistent.
  for (const OutputDescription& o : tx.shielded_outputs) bvk = bvk - o.cv;
  EXPECT_TRUE(jubjub::binding_verify(*bvk.check_prime_order(), tx.value_balance, sighash, *tx.binding_sig));

  // The payment opens for bob with its memo; the change opens for alice; both
  // are recoverable by the sender's ovk.
  const OutputDescription& payment = tx.shielded_outputs[built.metadata.output_indices[0]];
  auto for_bob = notes::try_note_decryption(bob.xfvk.fvk.vk.ivk(), payment.ephemeral_key, payment.cmu,
                                            payment.enc_ciphertext);
  // Asserted because std::get on the wrong alternative would throw.
  ASSERT_TRUE(std::holds_alternative<notes::DecryptedFullNote>(for_bob));
  EXPECT_EQ(std::get<notes::DecryptedFullNote>(for_bob).note.value, 30000u);
  EXPECT_EQ(std::get<notes::DecryptedFullNote>(for_bob).memo, memo);

  // The change output is recorded after the requested ones, so index 1 of the metadata is the
  // change: 50000 - 30000 - 10000 = 10000.
  const OutputDescription& change = tx.shielded_outputs[built.metadata.output_indices[1]];
  auto for_alice = notes::try_note_decryption(alice.xfvk.fvk.vk.ivk(), change.ephemeral_key, change.cmu,
                                              change.enc_ciphertext);
  ASSERT_TRUE(std::holds_alternative<notes::DecryptedFullNote>(for_alice));
  EXPECT_EQ(std::get<notes::DecryptedFullNote>(for_alice).note.value, 10000u);

  // Recovery uses the sender's outgoing key in place of bob's viewing key, and needs the value
  // commitment and the out ciphertext as well.
  auto recovered = notes::try_output_recovery(alice.xfvk.fvk.ovk, *payment.cv.check_prime_order(), payment.cmu,
                                              payment.ephemeral_key, payment.enc_ciphertext, payment.out_ciphertext);
  EXPECT_TRUE(std::holds_alternative<notes::DecryptedFullNote>(recovered));
}

TEST(Builder, ExactChangeAddsADummyOutput) {
  const Account alice = account(1, 0), bob = account(2, 0);
  CommitmentOnlyProver prover;
  // 40000 - 30000 - 10000 leaves nothing, so there is no change output.
  BuiltTransaction built = pay(alice, notes_for(alice, {40000}), bob.address, 30000, prover);
  EXPECT_EQ(built.transaction.data().shielded_outputs.size(), 2u);
  // Only the payment has an index; the dummy appears in the transaction but not in the metadata.
  EXPECT_EQ(built.metadata.output_indices.size(), 1u);
  // The dummy is proved too, with value zero.
  std::vector<std::uint64_t> values = prover.output_values;
  // Sorted so that the check does not depend on the order in which the outputs were proved.
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<std::uint64_t>{0, 30000}));
}

TEST(Builder, SpendsAreRecordedWhereTheShuffleLeftThem) {
  const Account alice = account(3, 1), bob = account(2, 0);
  CommitmentOnlyProver prover;
  // The notes add up to 100000, so paying 60000 and the fee leaves 30000 as change.
  std::vector<OwnedNote> owned = notes_for(alice, {10000, 20000, 30000, 40000});
  BuiltTransaction built = pay(alice, owned, bob.address, 60000, prover);
  const TransactionData& tx = built.transaction.data();
  ASSERT_EQ(tx.shielded_spends.size(), 4u);
  const keys::ViewingKey vk = alice.xfvk.fvk.vk;
  for (std::size_t i = 0; i < owned.size(); ++i) {
    // spend_indices is ordered as the spends were added, and each entry gives the final slot of
    // that spend.
    const SpendDescription& s = tx.shielded_spends[built.metadata.spend_indices[i]];
    // A nullifier depends on the note and its position in the tree, so a match shows that this
    // slot holds this very note.
    EXPECT_EQ(s.nullifier, owned[i].note.nf(vk, owned[i].witness.position()));
    // All witnesses were brought up to the same tree, hence each spend carries the same root.
    EXPECT_EQ(s.anchor, owned[i].witness.root().to_fr());
  }
}

// Records the builder's 4-byte draws (next_u32: the shuffle's only use of
// them) while passing every draw through from a seeded source.
class RecordingRandom final : public primitives::RandomSource {
 public:
  explicit RecordingRandom(std::uint64_t stream) : inner_(stream) {}
  void fill(std::span<std::uint8_t> out) override {
    // The bytes have to be drawn first, since the word recorded is the one handed to the builder.
    inner_.fill(out);
    if (out.size() == 4) words.push_back(util::load_u32_le(out.data()));
  }
  // Kept in draw order, which the replay relies on.
  std::vector<std::uint32_t> words;

 private:
  kvolt::test::SeededRandom inner_;
};

// Fisher-Yates from the last position down over n items, each j drawn from the
// next word without modulo bias (words at or above the largest multiple of
// i + 1 are skipped); returns where each item ends up.
std::vector<std::size_t> positions_after_shuffle(std::size_t n, const std::vector<std::uint32_t>& words,
                                                 std::size_t& next) {
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  // i runs from n - 1 down to 1: five items use i = 4, 3, 2, 1, and zero or one item draws
  // nothing.
  for (std::size_t i = n; i-- > 1;) {
    const std::uint64_t bound = i + 1;
    std::uint64_t v;
    // With a bound of 4 the limit is 4294967292, so the top four words are skipped and the
    // remainders stay equally likely. Running out of recorded words makes at() throw, which fails
    // the test.
    do v = words.at(next++);
    while (v >= 0xFFFFFFFFull - 0xFFFFFFFFull % bound);
    std::swap(order[i], order[v % bound]);
  }
  std::vector<std::size_t> position(n);
  // Inverts the permutation: order {2, 0, 1} means item 2 sits in slot 0, so the positions are {1,
  // 2, 0}.
  for (std::size_t p = 0; p < n; ++p) position[order[p]] = p;
  return position;
}

// Spends, then outputs (the payment, then the change), are placed by the
// permutation the seeded draws give, not left in the order they were added.
TEST(Builder, ShuffleFollowsTheDraws) {
  const Account alice = account(3, 1), bob = account(2, 0);
  const std::vector<OwnedNote> owned = notes_for(alice, {10000, 20000, 30000, 40000, 50000});
  // Counts displaced spends over all eight streams. If no stream moved anything, the comparisons
  // below would also pass for a builder that never shuffles.
  std::size_t moved = 0;
  for (std::uint64_t stream = 0; stream < 8; ++stream) {
    SCOPED_TRACE(stream);
    // Each stream gets its own generator, so the recorded words start empty for every build.
    RecordingRandom rng(0x7368 + stream);
    CommitmentOnlyProver prover;
    Builder b(1000, rng);
    for (const OwnedNote& o : owned) b.add_spend(alice.xsk, alice.address.diversifier, o.note, o.witness);
    // 150000 spent minus 100000 and the fee leaves 40000 change, which makes exactly two outputs
    // to shuffle.
    b.add_output(alice.xfvk.fvk.ovk, bob.address, 100000);
    const BuiltTransaction built = b.build(kQuorvelBranchId, prover);

    // Shared by both replays: the outputs continue with the word after the last one the spends
    // consumed, including skipped words.
    std::size_t next = 0;
    const auto spends = positions_after_shuffle(owned.size(), rng.words, next);
    const auto outputs = positions_after_shuffle(2, rng.words, next);
    EXPECT_EQ(built.metadata.spend_indices, spends);
    EXPECT_EQ(built.metadata.output_indices, outputs);
    for (std::size_t i = 0; i < spends.size(); ++i) moved += spends[i] != i;
  }
  EXPECT_GT(moved, 0u);  // the draws did ask for swaps
}

TEST(Builder, Errors) {
  const Account alice = account(1, 0), bob = account(2, 0);
  CommitmentOnlyProver prover;
  // The payment alone uses up the note, so the fee of 10000 is what is missing.
  EXPECT_EQ(error_of([&] { pay(alice, notes_for(alice, {30000}), bob.address, 30000, prover); }),
            "Change is negative: -10000");
  EXPECT_EQ(error_of([&] { pay(alice, notes_for(alice, {30000}), bob.address, -1, prover); }),
            "Can't send a negative amount");

  keys::PaymentAddress nowhere = bob.address;
  // Tries diversifiers made of one repeated byte until one has no g_d. Bob's own has one, so the
  // loop changes the address at least once.
  for (std::uint8_t b = 0; nowhere.diversifier.g_d(); ++b) nowhere.diversifier.bytes.fill(b);
  EXPECT_EQ(error_of([&] { pay(alice, notes_for(alice, {30000}), nowhere, 1, prover); }), "Invalid target address");
  // pk_d the identity: the note would open with public data alone.
  keys::PaymentAddress burned = bob.address;
  burned.pk_d = jubjub::PrimeOrderPoint::zero();
  EXPECT_EQ(error_of([&] { pay(alice, notes_for(alice, {30000}), burned, 1, prover); }), "Invalid target address");

  // The prover's exception has to reach the caller with its text unchanged.
  prover.fail_spends = true;
  EXPECT_EQ(error_of([&] { pay(alice, notes_for(alice, {30000}), bob.address, 1, prover); }),
            "Error while creating spend proof");
  prover.fail_spends = false;

  Builder b(1000);
  std::vector<OwnedNote> first = notes_for(alice, {30000});
  // The second note adds a leaf to this tree, so the witness of other[0] has a different root from
  // that of first[0].
  std::vector<OwnedNote> other = notes_for(alice, {30000, 1});
  b.add_spend(alice.xsk, alice.address.diversifier, first[0].note, first[0].witness);
  const std::string mismatch =
      error_of([&] { b.add_spend(alice.xsk, alice.address.diversifier, other[0].note, other[0].witness); });
  // rfind with position 0 tests for a prefix; the two roots themselves vary with the seed, so only
  // the text around them is compared.
  EXPECT_EQ(mismatch.rfind("Anchor mismatch (expected Fr(0x", 0), 0u) << mismatch;
  EXPECT_NE(mismatch.find("), got Fr(0x"), std::string::npos) << mismatch;
  EXPECT_EQ(b.tx_data().value_balance, 30000);  // the rejected spend left no trace
}

// With no spend there is no sender address for change to go back to, and the negative balance has
// to be reported first.
TEST(Builder, OutputWithoutSpendsHasNoChangeAddress) {
  const Account bob = account(2, 0);
  CommitmentOnlyProver prover;
  Builder b(1000);
  b.add_output(bob.xfvk.fvk.ovk, bob.address, 0);
  // value balance 0 - fee is negative before any change address is needed.
  EXPECT_EQ(error_of([&] { b.build(kQuorvelBranchId, prover); }), "Change is negative: -10000");
}

}  // namespace
}  // namespace kvolt::transaction
