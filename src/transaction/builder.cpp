/*
 * Collects spends and outputs, then turns them into a proven and signed transaction. add_spend and
 * add_output keep a running value balance in tx_data_, spends raising it and outputs lowering it,
 * and build closes the gap with change so that just the fee remains. build then shuffles index
 * lists, fills in the proven descriptions, hashes the result and signs that hash. It moves
 * tx_data_ out at the end, so a builder serves for one build.
 */
#include "transaction/builder.hpp"

#include <limits>
#include <string>

#include "notes/note_encryption.hpp"
#include "primitives/secret.hpp"
#include "transaction/sighash.hpp"

namespace kvolt::transaction {
namespace {

std::string fr_text(const fields::Fr& v) { return "Fr(" + v.to_canonical().to_hex_text() + ")"; }

}  // namespace

std::optional<std::size_t> TransactionMetadata::output_index(std::size_t n) const {
  if (n >= output_indices.size()) return std::nullopt;
  return output_indices[n];
}

// A declared destructor also means entries are copied, not moved, when the vector grows; each old
// copy is wiped as it is destroyed.
Builder::SpendEntry::~SpendEntry() {
  primitives::wipe(extsk);
  primitives::wipe(note.rcm);
  primitives::wipe(ar);
}

Builder::OutputEntry::~OutputEntry() {
  primitives::wipe(note.rcm);
  primitives::wipe(memo);
}

Builder::Builder(std::uint32_t target_height, primitives::RandomSource& rng) : rng_(rng) {
  tx_data_.expiry_height = target_height + kExpiryDelta;
}

void Builder::add_spend(const keys::ExtendedSpendingKey& extsk, const keys::Diversifier& diversifier,
                        const notes::Note& note, const notes::IncrementalWitness& witness) {
  // The first spend fixes the anchor; later ones must match, since build proves every spend under
  // that single root.
  const fields::Fr root = witness.root().to_fr();
  if (anchor_ && *anchor_ != root)
    throw WalletError("Anchor mismatch (expected " + fr_text(*anchor_) + ", got " + fr_text(root) + ")");
  if (!anchor_) anchor_ = root;
  const primitives::Secret<fields::Fs> ar(fields::Fs::random(rng_));
  // Values come from the wallet's own notes; a sum beyond the amount range
  // would be a corrupted wallet, never wrapped arithmetic.
  if (note.value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
      __builtin_add_overflow(tx_data_.value_balance, static_cast<std::int64_t>(note.value), &tx_data_.value_balance))
    throw WalletError("Value balance out of range");
  spends_.push_back(SpendEntry{extsk, diversifier, note, ar.get(), witness.path()});
}

void Builder::add_output(const keys::OutgoingViewingKey& ovk, const keys::PaymentAddress& to, std::int64_t value,
                         const std::optional<notes::Memo>& memo) {
  const std::optional<jubjub::PrimeOrderPoint> g_d = to.diversifier.g_d();
  // With pk_d the identity, the key agreed with the recipient is the identity
  // whatever esk is: anyone could open the note, and no key could spend it.
  if (!g_d || to.pk_d.is_zero()) throw WalletError("Invalid target address");
  if (value < 0) throw WalletError("Can't send a negative amount");
  const primitives::Secret<fields::Fs> rcm(fields::Fs::random(rng_));
  // Kept apart until the check passes, so an overflow leaves the running balance as it was.
  std::int64_t balance;
  if (__builtin_sub_overflow(tx_data_.value_balance, value, &balance)) throw WalletError("Value balance out of range");
  tx_data_.value_balance = balance;
  const primitives::Secret<notes::Note> note(notes::Note{static_cast<std::uint64_t>(value), *g_d, to.pk_d, rcm.get()});
  outputs_.push_back(OutputEntry{ovk, to, note.get(), memo.value_or(notes::Memo::empty())});
}

// Fisher-Yates from the last element down; each j is drawn without modulo
// bias by rejecting the top partial range of 32-bit values.
template <class T>
void Builder::shuffle(std::vector<T>& items) {
  for (std::size_t i = items.size(); i-- > 1;) {
    const std::uint64_t bound = i + 1;
    // limit is a multiple of bound, so below it each remainder is equally likely. For bound 2 it
    // is 4294967294, and the two highest values are drawn again.
    const std::uint64_t limit = 0xFFFFFFFFull - (0xFFFFFFFFull % bound);
    std::uint64_t v;
    do {
      v = rng_.next_u32();
    } while (v >= limit);
    std::swap(items[i], items[v % bound]);
  }
}

// Makes a zero-value output that leaves the value balance alone. Its proof and note commitment use
// the same address and rcm as a real output would, but the scalar behind pk_d is dropped and both
// ciphertexts are random bytes, so they hold no plaintext.
OutputDescription Builder::dummy_output(ProvingContext& ctx, TxProver& prover) {
  keys::PaymentAddress to;
  std::optional<jubjub::PrimeOrderPoint> g_d;
  // Not every diversifier has a g_d, so bytes are drawn until one does.
  do {
    rng_.fill(to.diversifier.bytes);
    g_d = to.diversifier.g_d();
  } while (!g_d);
  to.pk_d = g_d->mul(primitives::Secret(fields::Fs::random(rng_)).get());
  const primitives::Secret<fields::Fs> rcm(fields::Fs::random(rng_));
  const primitives::Secret<fields::Fs> esk(notes::generate_esk(rng_));
  const jubjub::PrimeOrderPoint epk = g_d->mul(esk.get());
  OutputProof proof = prover.prove_output(ctx, esk.get(), to, rcm.get(), 0);

  OutputDescription out;
  out.cv = proof.cv;
  out.cmu = primitives::Secret(notes::Note{0, *g_d, to.pk_d, rcm.get()})->cm();
  out.ephemeral_key = epk;
  rng_.fill(out.enc_ciphertext);
  rng_.fill(out.out_ciphertext);
  out.zkproof = proof.zkproof;
  return out;
}

BuiltTransaction Builder::build(std::uint32_t consensus_branch_id, TxProver& prover) {
  std::int64_t change;
  // change is what the balance leaves after the fee: spends of 50000 and outputs of 30000 leave
  // 20000, hence 10000 with the fee of 10000. Exactly zero is accepted and adds no output.
  if (__builtin_sub_overflow(tx_data_.value_balance, fee_, &change) || change < 0)
    throw WalletError("Change is negative: " + std::to_string(tx_data_.value_balance - fee_));

  if (change > 0) {
    if (spends_.empty()) throw WalletError("No change address");
    const SpendEntry& first = spends_.front();
    keys::PaymentAddress change_to{first.diversifier, first.note.pk_d};
    // This also subtracts change from the balance, which leaves value_balance equal to the fee. It
    // must come before the output order is built, so that the change output is shuffled with the
    // rest.
    add_output(first.extsk.expanded_key.ovk, change_to, change);
  }

  // Insertion order, then shuffled; an output slot without an entry is a dummy.
  std::vector<std::size_t> spend_order(spends_.size());
  for (std::size_t i = 0; i < spend_order.size(); ++i) spend_order[i] = i;
  std::vector<std::optional<std::size_t>> output_order;
  for (std::size_t i = 0; i < outputs_.size(); ++i) output_order.emplace_back(i);

  std::unique_ptr<ProvingContext> ctx = prover.create_context();
  if (!anchor_) internal_failure("anchor must be set when building a transaction with spends");

  if (!spends_.empty())
    while (output_order.size() < 2) output_order.emplace_back(std::nullopt);

  // Only the indices move; the entries stay put, so the order can be inverted for the metadata and
  // reused for signing.
  shuffle(spend_order);
  shuffle(output_order);
  TransactionMetadata metadata;
  metadata.spend_indices.resize(spends_.size());
  metadata.output_indices.resize(outputs_.size());

  for (std::size_t i = 0; i < spend_order.size(); ++i) {
    const SpendEntry& spend = spends_[spend_order[i]];
    const primitives::Secret<keys::ProofGenerationKey> pgk(spend.extsk.expanded_key.proof_generation_key());
    const keys::ViewingKey vk = pgk->to_viewing_key();
    SpendProof proof = prover.prove_spend(*ctx, pgk.get(), spend.diversifier, spend.note.rcm, spend.ar,
                                          spend.note.value, *anchor_, spend.path);
    SpendDescription desc;
    desc.cv = proof.cv;
    desc.anchor = *anchor_;
    desc.nullifier = spend.note.nf(vk, spend.path.position);
    desc.rk = proof.rk;
    desc.zkproof = proof.zkproof;
    tx_data_.shielded_spends.push_back(desc);
    // Inverts the order: with spend_order 2, 0, 1 the spend_indices become 1, 2, 0.
    metadata.spend_indices[spend_order[i]] = i;
  }

  for (std::size_t i = 0; i < output_order.size(); ++i) {
    if (!output_order[i]) {
      tx_data_.shielded_outputs.push_back(dummy_output(*ctx, prover));
      continue;
    }
    const OutputEntry& output = outputs_[*output_order[i]];
    metadata.output_indices[*output_order[i]] = i;
    notes::NoteEncryption encryption(output.ovk, output.note, output.to, output.memo, rng_);
    OutputProof proof = prover.prove_output(*ctx, encryption.esk(), output.to, output.note.rcm, output.note.value);
    OutputDescription desc;
    desc.cv = proof.cv;
    desc.cmu = output.note.cm();
    desc.ephemeral_key = encryption.epk();
    desc.enc_ciphertext = encryption.encrypt_note_plaintext();
    desc.out_ciphertext = encryption.encrypt_outgoing_plaintext(proof.cv, desc.cmu);
    desc.zkproof = proof.zkproof;
    tx_data_.shielded_outputs.push_back(desc);
  }

  // Taken once all descriptions are in place, because the signatures below are made over this
  // hash.
  const std::array<std::uint8_t, 32> sighash = signature_hash(tx_data_, consensus_branch_id, kSigHashAll);

  for (std::size_t i = 0; i < spend_order.size(); ++i) {
    const SpendEntry& spend = spends_[spend_order[i]];
    // Signs with the same ar that was given to prove_spend, so the signature belongs to the rk in
    // description i.
    tx_data_.shielded_spends[i].spend_auth_sig =
        jubjub::redjubjub::spend_auth_sign(spend.extsk.expanded_key.ask, spend.ar, sighash, rng_);
  }

  // By now the context has been through every spend and output, dummies included, so its
  // accumulated commitments can be balanced against value_balance.
  std::optional<jubjub::redjubjub::Signature> binding = prover.sign_binding(*ctx, tx_data_.value_balance, sighash);
  if (!binding) throw WalletError("Failed to create bindingSig");
  tx_data_.binding_sig = *binding;

  return BuiltTransaction{Transaction::from_data(std::move(tx_data_)), std::move(metadata)};
}

}  // namespace kvolt::transaction
