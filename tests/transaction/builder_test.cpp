#include "transaction/builder.hpp"

#include <gtest/gtest.h>

#include "jubjub/constants.hpp"
#include "jubjub/value_commitment.hpp"
#include "keys/diversifier_search.hpp"
#include "notes/commitment_tree.hpp"
#include "notes/note_encryption.hpp"
#include "transaction/sighash.hpp"

namespace kvolt::transaction {
namespace {

using fields::Fs;
using jubjub::PrimeOrderPoint;

// A prover that computes real value commitments, randomised keys and the
// binding signature, but no zero-knowledge proofs: it lets the builder's
// balancing, shuffling and signing be checked without parameter files.
class CommitmentOnlyProver : public TxProver {
 public:
  struct Context : ProvingContext {
    Fs bsk;
    PrimeOrderPoint bvk;
  };

  std::unique_ptr<ProvingContext> create_context() override {
    ++contexts;
    return std::make_unique<Context>();
  }

  SpendProof prove_spend(ProvingContext& c, const keys::ProofGenerationKey& pgk, const keys::Diversifier&,
                         const Fs&, const Fs& ar, std::uint64_t value, const fields::Fr& anchor,
                         const notes::MerklePath&) override {
    if (fail_spends) throw WalletError("Error while creating spend proof");
    auto& ctx = static_cast<Context&>(c);
    const Fs rcv = Fs::random(primitives::os_random());
    SpendProof p;
    p.cv = jubjub::value_commitment(value, rcv);
    p.rk = jubjub::redjubjub::randomize_spend_key({pgk.ak}, ar).point;
    ctx.bsk += rcv;
    ctx.bvk = ctx.bvk + p.cv;
    anchors.push_back(anchor);
    return p;
  }

  OutputProof prove_output(ProvingContext& c, const Fs&, const keys::PaymentAddress&, const Fs&,
                           std::uint64_t value) override {
    auto& ctx = static_cast<Context&>(c);
    const Fs rcv = Fs::random(primitives::os_random());
    OutputProof p;
    p.cv = jubjub::value_commitment(value, rcv);
    ctx.bsk -= rcv;
    ctx.bvk = ctx.bvk - p.cv;
    output_values.push_back(value);
    return p;
  }

  std::optional<jubjub::redjubjub::Signature> sign_binding(ProvingContext& c, std::int64_t value_balance,
                                                           const std::array<std::uint8_t, 32>& sighash) override {
    auto& ctx = static_cast<Context&>(c);
    return jubjub::binding_sign(ctx.bsk, ctx.bvk, value_balance, sighash);
  }

  int contexts = 0;
  bool fail_spends = false;
  std::vector<fields::Fr> anchors;
  std::vector<std::uint64_t> output_values;
};

struct Account {
  keys::ExtendedSpendingKey xsk;
  keys::ExtendedFullViewingKey xfvk;
  keys::PaymentAddress address;
};

Account account(std::uint8_t seed_byte, std::uint32_t n) {
  util::Bytes seed(32, seed_byte);
  Account a;
  a.xsk = keys::account_spending_key(seed, n);
  a.xfvk = keys::ExtendedFullViewingKey::from_spending_key(a.xsk);
  a.address = keys::default_address(a.xfvk).address;
  return a;
}

struct OwnedNote {
  notes::Note note;
  notes::IncrementalWitness witness;
};

// Notes of the given values paid to a, appended to one tree after a few
// foreign leaves; every witness is brought up to the final tree.
std::vector<OwnedNote> notes_for(const Account& a, std::vector<std::uint64_t> values) {
  notes::CommitmentTree tree;
  for (std::uint64_t i = 1; i <= 3; ++i) tree.append(notes::Node::from_fr(fields::Fr::from_u64(i)));
  std::vector<OwnedNote> out;
  for (std::uint64_t v : values) {
    notes::Note note = *notes::create_note(a.address, v, Fs::random(primitives::os_random()));
    notes::Node leaf = notes::Node::from_fr(note.cm());
    for (OwnedNote& o : out) o.witness.append(leaf);
    tree.append(leaf);
    out.push_back({note, notes::IncrementalWitness::from_tree(tree)});
  }
  return out;
}

BuiltTransaction pay(const Account& from, const std::vector<OwnedNote>& owned, const keys::PaymentAddress& to,
                     std::int64_t value, CommitmentOnlyProver& prover, const notes::Memo& memo = notes::Memo::empty()) {
  Builder b(1000);
  for (const OwnedNote& o : owned) b.add_spend(from.xsk, from.address.diversifier, o.note, o.witness);
  b.add_output(from.xfvk.fvk.ovk, to, value, memo);
  return b.build(kQuorvelBranchId, prover);
}

std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const WalletError& e) {
    return e.what();
  }
  return "";
}

TEST(Builder, PaysWithChangeAndSignsEverything) {
  const Account alice = account(1, 0), bob = account(2, 0);
  CommitmentOnlyProver prover;
  const notes::Memo memo = notes::Memo::from_bytes(util::Bytes{'t', 'h', 'x'});
  BuiltTransaction built = pay(alice, notes_for(alice, {50000}), bob.address, 30000, prover, memo);
  const TransactionData& tx = built.transaction.data();

  EXPECT_EQ(prover.contexts, 1);
  ASSERT_EQ(tx.shielded_spends.size(), 1u);
  ASSERT_EQ(tx.shielded_outputs.size(), 2u);
  ASSERT_EQ(built.metadata.output_indices.size(), 2u);
  EXPECT_EQ(tx.value_balance, kDefaultFee);
  EXPECT_EQ(tx.expiry_height, 1020u);

  const auto sighash = signature_hash(tx, kQuorvelBranchId, kSigHashAll);
  const SpendDescription& spend = tx.shielded_spends[0];
  const auto rk_bytes = spend.rk.to_bytes();
  util::Bytes message(rk_bytes.begin(), rk_bytes.end());
  message.insert(message.end(), sighash.begin(), sighash.end());
  auto rk = spend.rk.check_prime_order();
  ASSERT_TRUE(rk);
  EXPECT_TRUE(jubjub::redjubjub::verify({*rk}, message, *spend.spend_auth_sig, jubjub::FixedGenerator::G_spend));

  // bvk is what a verifier derives: spend commitments minus output commitments.
  jubjub::EdwardsPoint bvk = spend.cv;
  for (const OutputDescription& o : tx.shielded_outputs) bvk = bvk - o.cv;
  EXPECT_TRUE(jubjub::binding_verify(*bvk.check_prime_order(), tx.value_balance, sighash, *tx.binding_sig));

  // The payment opens for bob with its memo; the change opens for alice; both
  // are recoverable by the sender's ovk.
  const OutputDescription& payment = tx.shielded_outputs[built.metadata.output_indices[0]];
  auto for_bob = notes::try_note_decryption(bob.xfvk.fvk.vk.ivk(), payment.ephemeral_key, payment.cmu,
                                            payment.enc_ciphertext);
  ASSERT_TRUE(std::holds_alternative<notes::DecryptedFullNote>(for_bob));
  EXPECT_EQ(std::get<notes::DecryptedFullNote>(for_bob).note.value, 30000u);
  EXPECT_EQ(std::get<notes::DecryptedFullNote>(for_bob).memo, memo);

  const OutputDescription& change = tx.shielded_outputs[built.metadata.output_indices[1]];
  auto for_alice = notes::try_note_decryption(alice.xfvk.fvk.vk.ivk(), change.ephemeral_key, change.cmu,
                                              change.enc_ciphertext);
  ASSERT_TRUE(std::holds_alternative<notes::DecryptedFullNote>(for_alice));
  EXPECT_EQ(std::get<notes::DecryptedFullNote>(for_alice).note.value, 10000u);

  auto recovered = notes::try_output_recovery(alice.xfvk.fvk.ovk, *payment.cv.check_prime_order(), payment.cmu,
                                              payment.ephemeral_key, payment.enc_ciphertext, payment.out_ciphertext);
  EXPECT_TRUE(std::holds_alternative<notes::DecryptedFullNote>(recovered));
}

TEST(Builder, ExactChangeAddsADummyOutput) {
  const Account alice = account(1, 0), bob = account(2, 0);
  CommitmentOnlyProver prover;
  BuiltTransaction built = pay(alice, notes_for(alice, {40000}), bob.address, 30000, prover);
  EXPECT_EQ(built.transaction.data().shielded_outputs.size(), 2u);
  EXPECT_EQ(built.metadata.output_indices.size(), 1u);
  // The dummy is proved too, with value zero.
  std::vector<std::uint64_t> values = prover.output_values;
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<std::uint64_t>{0, 30000}));
}

TEST(Builder, SpendsAreRecordedWhereTheShuffleLeftThem) {
  const Account alice = account(3, 1), bob = account(2, 0);
  CommitmentOnlyProver prover;
  std::vector<OwnedNote> owned = notes_for(alice, {10000, 20000, 30000, 40000});
  BuiltTransaction built = pay(alice, owned, bob.address, 60000, prover);
  const TransactionData& tx = built.transaction.data();
  ASSERT_EQ(tx.shielded_spends.size(), 4u);
  const keys::ViewingKey vk = alice.xfvk.fvk.vk;
  for (std::size_t i = 0; i < owned.size(); ++i) {
    const SpendDescription& s = tx.shielded_spends[built.metadata.spend_indices[i]];
    EXPECT_EQ(s.nullifier, owned[i].note.nf(vk, owned[i].witness.position()));
    EXPECT_EQ(s.anchor, owned[i].witness.root().to_fr());
  }
}

TEST(Builder, Errors) {
  const Account alice = account(1, 0), bob = account(2, 0);
  CommitmentOnlyProver prover;
  EXPECT_EQ(error_of([&] { pay(alice, notes_for(alice, {30000}), bob.address, 30000, prover); }),
            "Change is negative: -10000");
  EXPECT_EQ(error_of([&] { pay(alice, notes_for(alice, {30000}), bob.address, -1, prover); }),
            "Can't send a negative amount");

  keys::PaymentAddress nowhere = bob.address;
  for (std::uint8_t b = 0; nowhere.diversifier.g_d(); ++b) nowhere.diversifier.bytes.fill(b);
  EXPECT_EQ(error_of([&] { pay(alice, notes_for(alice, {30000}), nowhere, 1, prover); }), "Invalid target address");

  prover.fail_spends = true;
  EXPECT_EQ(error_of([&] { pay(alice, notes_for(alice, {30000}), bob.address, 1, prover); }),
            "Error while creating spend proof");
  prover.fail_spends = false;

  Builder b(1000);
  std::vector<OwnedNote> first = notes_for(alice, {30000});
  std::vector<OwnedNote> other = notes_for(alice, {30000, 1});
  b.add_spend(alice.xsk, alice.address.diversifier, first[0].note, first[0].witness);
  const std::string mismatch =
      error_of([&] { b.add_spend(alice.xsk, alice.address.diversifier, other[0].note, other[0].witness); });
  EXPECT_EQ(mismatch.rfind("Anchor mismatch (expected Fr(0x", 0), 0u) << mismatch;
  EXPECT_NE(mismatch.find("), got Fr(0x"), std::string::npos) << mismatch;
  EXPECT_EQ(b.tx_data().value_balance, 30000);  // the rejected spend left no trace
}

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
