/*
 * Builds compact test blocks from plans and encodes them for storage. build_block takes the plans
 * in order and makes a compact transaction by one of three paths: a raw transaction is parsed, a
 * carried one is reused, and otherwise the outputs are made here from fresh randomness. All three
 * paths add to one BuiltBlock, whose tree grows leaf by leaf, so a leaf's position depends on what
 * was built before it. An output a wallet cannot read still goes into the block but skips the
 * tree. Encoding is a separate step, which lets the caller set prevHash first.
 */
#include "block_builder.hpp"

#include <algorithm>
#include <span>

#include "compact_formats.pb.h"
#include "compact/block_preparation.hpp"
#include "fields/fields.hpp"
#include "jubjub/edwards.hpp"
#include "keys/viewing_key.hpp"
#include "notes/node.hpp"
#include "notes/note_encryption.hpp"
#include "primitives/sha256.hpp"
#include "transaction/serialize.hpp"
#include "util/error.hpp"

namespace kvolt::chain {
namespace {

util::Bytes random_bytes(primitives::RandomSource& rng, std::size_t n) {
  util::Bytes out(n);
  rng.fill(out);
  return out;
}

// The generated protobuf classes hold bytes fields as std::string, hence this copy for
// encode_block.
std::string as_string(const util::Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace

// Draws diversifiers until one has a base, then multiplies that base by a random ivk. The ivk is
// not returned, so a caller cannot decrypt what is paid to the address.
keys::PaymentAddress random_address(primitives::RandomSource& rng) {
  for (;;) {
    keys::Diversifier d;
    rng.fill(d.bytes);
    const std::optional<jubjub::PrimeOrderPoint> g_d = d.g_d();
    if (!g_d) continue;  // about half of all diversifiers have no base
    const fields::Fs ivk = fields::Fs::random(rng);
    return keys::PaymentAddress{d, g_d->mul(ivk)};
  }
}

MadeOutput make_payment(const keys::PaymentAddress& to, std::uint64_t value, const notes::Memo& memo,
                        primitives::RandomSource& rng) {
  const std::optional<notes::Note> note = notes::create_note(to, value, fields::Fs::random(rng));
  if (!note) throw WalletError("the address's diversifier has no diversified base");
  // This key is random and is dropped on return, so the sender's copy of the note cannot be
  // recovered from out_ciphertext later. The note itself comes back in MadeOutput instead.
  keys::OutgoingViewingKey ovk;
  rng.fill(ovk);
  const notes::NoteEncryption enc(ovk, *note, to, memo, rng);
  const notes::EncCiphertext ciphertext = enc.encrypt_note_plaintext();

  MadeOutput made{{}, *note, to, true, {}};
  const auto cmu = note->cm().to_bytes();
  const auto epk = enc.epk().to_bytes();
  made.output.cmu.assign(cmu.begin(), cmu.end());
  made.output.epk.assign(epk.begin(), epk.end());
  // The cut leaves out the rest of the plaintext, memo included, and the authentication tag. A
  // wallet reading compact blocks therefore has to check a decrypted note against cmu.
  made.output.ciphertext.assign(ciphertext.begin(), ciphertext.begin() + notes::kCompactNoteBytes);
  transaction::OutputDescription full;
  full.cmu = note->cm();
  full.ephemeral_key = enc.epk();
  full.enc_ciphertext = ciphertext;
  // The outgoing cipher key depends on the value commitment, cmu and epk, so the identity passed
  // here has to agree with the commitment the description carries.
  full.out_ciphertext = enc.encrypt_outgoing_plaintext(jubjub::PrimeOrderPoint::zero(), full.cmu);
  made.description = full;
  return made;
}

MadeOutput make_decoy(primitives::RandomSource& rng) {
  // The remainder keeps the value between 0 and 99,999,999, so a decoy may also be worth zero.
  return make_payment(random_address(rng), rng.next_u64() % 100'000'000, notes::Memo::empty(), rng);
}

MadeOutput make_bad_epk(primitives::RandomSource& rng) {
  MadeOutput made = make_decoy(rng);
  for (;;) {
    std::array<std::uint8_t, 32> bytes;
    rng.fill(bytes);
    jubjub::PointDecodeError::Kind why{};
    // Decoding can fail for more than one reason. Bytes refused for another reason are drawn
    // again, so the output tests exactly the case of a point that is not on the curve.
    if (!jubjub::EdwardsPoint::decode(bytes, &why) && why == jubjub::PointDecodeError::Kind::NotOnCurve) {
      made.output.epk.assign(bytes.begin(), bytes.end());
      break;
    }
  }
  made.readable = false;
  // Without a description full_form returns nothing for the whole transaction, and build_block
  // then gives it a random txid and keeps no raw bytes.
  made.description.reset();
  return made;
}

MadeOutput make_bad_cmu(primitives::RandomSource& rng, const std::optional<keys::PaymentAddress>& to,
                        std::uint64_t value) {
  // The value counts when an address is given. Without one, make_decoy picks its own value and the
  // argument is ignored.
  MadeOutput made = to ? make_payment(*to, value, notes::Memo::empty(), rng) : make_decoy(rng);
  // cmu < r < 2^255, so cmu + r still fits the 256-bit little-endian form.
  fields::Repr256 shifted = made.note.cm().to_canonical();
  // The sum is at least r, so a reader that insists on canonical encodings refuses it although it
  // stands for the same field element. The note keeps the true commitment; just the output's bytes
  // change.
  shifted.add_nocarry(fields::Fr::characteristic());
  for (std::size_t i = 0; i < 32; ++i) {
    // Writes the limbs out in little-endian order, eight bytes to a limb: byte 10 comes from limb
    // 1 (10 / 8), shifted right by 16 bits (8 * 2).
    made.output.cmu[i] = static_cast<std::uint8_t>(shifted.limbs[i / 8] >> (8 * (i % 8)));
  }
  made.readable = false;
  made.description.reset();
  return made;
}

namespace {

// The version-4 form of a transaction the tool makes: its spends (32-byte
// nullifiers only) and whole outputs, with identity commitments and keys and
// zero-byte proofs and signatures. A random lock time keeps the txids of
// transactions of equal content (two empty ones) apart, as random txids were.
// Absent when a nullifier is not 32 bytes or an output has no whole form.
std::optional<util::Bytes> full_form(const std::vector<util::Bytes>& spends, std::span<const OutputRecord> outputs,
                                     primitives::RandomSource& rng) {
  transaction::TransactionData data;
  data.lock_time = rng.next_u32();
  for (const util::Bytes& nf : spends) {
    // The copy below takes its length from nf while the target has a fixed size, so the length has
    // to be checked first.
    if (nf.size() != 32) return std::nullopt;
    transaction::SpendDescription spend;
    std::copy(nf.begin(), nf.end(), spend.nullifier.begin());
    spend.spend_auth_sig = jubjub::redjubjub::Signature{};
    data.shielded_spends.push_back(spend);
  }
  for (const OutputRecord& record : outputs) {
    // One output without a description is enough to leave the whole transaction without a full
    // form, even if its other outputs are well formed.
    if (!record.made.description) return std::nullopt;
    data.shielded_outputs.push_back(*record.made.description);
  }
  // The version-4 format has a binding signature just when there is a shielded spend or output, so
  // an empty transaction must not carry one.
  if (!data.shielded_spends.empty() || !data.shielded_outputs.empty())
    data.binding_sig = jubjub::redjubjub::Signature{};
  util::ByteWriter out;
  transaction::write(data, out);
  return out.take();
}

// The compact form of a wallet's raw transaction: every nullifier, and per
// output its cmu, epk and the first 52 bytes of its note ciphertext.
compact::CompactTx mine_raw(std::size_t t, const util::Bytes& raw, BuiltBlock& built) {
  // Parsing comes before anything is added to built, so a transaction that does not parse throws
  // without leaving a partial record of itself.
  const transaction::TransactionData data = transaction::parse(raw);
  const auto txid = primitives::double_sha256(raw);
  compact::CompactTx tx;
  tx.index = t;
  tx.hash.assign(txid.begin(), txid.end());
  built.full.push_back(FullTransaction{txid, raw});
  for (const transaction::SpendDescription& s : data.shielded_spends)
    tx.spends.push_back(compact::CompactSpend{util::Bytes(s.nullifier.begin(), s.nullifier.end())});
  for (std::size_t o = 0; o < data.shielded_outputs.size(); ++o) {
    const transaction::OutputDescription& d = data.shielded_outputs[o];
    const auto cmu = d.cmu.to_bytes();
    const auto epk = d.ephemeral_key.to_bytes();
    // The position is the tree's size before the append below, which is the index the new leaf
    // gets. Outputs of a parsed transaction all count as readable, since their cmu and epk have
    // already been decoded.
    OutputRecord record{t, o, OutputPlan::Kind::Mined, {}, built.tree.size()};
    record.made.output = compact::CompactOutput{util::Bytes(cmu.begin(), cmu.end()), util::Bytes(epk.begin(), epk.end()),
                                                util::Bytes(d.enc_ciphertext.begin(), d.enc_ciphertext.begin() + 52)};
    built.tree.append(notes::Node::from_fr(d.cmu));
    tx.outputs.push_back(record.made.output);
    built.outputs.push_back(std::move(record));
  }
  return tx;
}

// tx mined again at position t: its outputs enter the tree exactly when a
// wallet would read them.
compact::CompactTx carry(std::size_t t, compact::CompactTx tx, BuiltBlock& built) {
  // The index is the one field that changes. The hash stays, so the transaction keeps its txid in
  // the new block.
  tx.index = t;
  for (std::size_t o = 0; o < tx.outputs.size(); ++o) {
    OutputRecord record{t, o, OutputPlan::Kind::Carried, {}, std::nullopt};
    record.made.output = tx.outputs[o];
    // A carried output comes without its note, so readability is decided from its bytes. This
    // keeps a malformed output out of the tree again when its transaction is mined a second time.
    const std::optional<notes::Node> leaf = compact::readable_leaf(tx.outputs[o]);
    record.made.readable = leaf.has_value();
    if (leaf) {
      record.position = built.tree.size();
      built.tree.append(*leaf);
    }
    built.outputs.push_back(std::move(record));
  }
  return tx;
}

}  // namespace

BuiltBlock build_block(std::int32_t height, std::uint32_t time, const std::vector<TxPlan>& plans,
                       const notes::CommitmentTree& tree_before, primitives::RandomSource& rng) {
  BuiltBlock built;
  built.tree = tree_before;
  built.block.protoVersion = 1;
  built.block.height = static_cast<std::uint64_t>(height);
  built.block.hash = random_bytes(rng, 32);
  built.block.time = time;

  for (std::size_t t = 0; t < plans.size(); ++t) {
    compact::CompactTx tx;
    tx.index = t;
    // raw is looked at first, so a plan that sets both raw and carried is mined from raw.
    if (plans[t].raw) {
      built.block.vtx.push_back(mine_raw(t, *plans[t].raw, built));
      continue;
    }
    if (plans[t].carried) {
      built.block.vtx.push_back(carry(t, *plans[t].carried, built));
      continue;
    }
    // Marks where this transaction's records start in the block-wide list. If earlier transactions
    // made 3 outputs, this is 3, and the subspan from 3 passed to full_form holds this
    // transaction's outputs alone.
    const std::size_t first_output = built.outputs.size();
    for (const util::Bytes& nf : plans[t].spends) tx.spends.push_back(compact::CompactSpend{nf});
    for (std::size_t o = 0; o < plans[t].outputs.size(); ++o) {
      const OutputPlan& plan = plans[t].outputs[o];
      OutputRecord record{t, o, plan.kind, {}, std::nullopt};
      switch (plan.kind) {
        case OutputPlan::Kind::Payment:
          ensure(plan.to.has_value(), "a payment has an address");
          record.made = make_payment(*plan.to, plan.value, plan.memo, rng);
          break;
        case OutputPlan::Kind::Decoy:
          record.made = make_decoy(rng);
          break;
        case OutputPlan::Kind::BadEpk:
          record.made = make_bad_epk(rng);
          break;
        case OutputPlan::Kind::BadCmu:
          record.made = make_bad_cmu(rng, plan.to, plan.value);
          break;
        // These kinds label records made by mine_raw and carry, which have already been handled
        // above.
        case OutputPlan::Kind::Mined:
        case OutputPlan::Kind::Carried:
          internal_failure("mined and carried outputs come from a whole transaction, not from a plan");
      }
      if (record.made.readable) {
        // Read before the append: with 5 leaves in the tree, this output gets position 5 and the
        // tree then holds 6.
        record.position = built.tree.size();
        built.tree.append(notes::Node::from_fr(record.made.note.cm()));
      }
      // Unreadable outputs are added too, so an output's place in the compact transaction stays
      // equal to the index in its record.
      tx.outputs.push_back(record.made.output);
      built.outputs.push_back(std::move(record));
    }
    // The txid is the full form's when there is one, as on a real chain.
    if (std::optional<util::Bytes> raw =
            full_form(plans[t].spends, std::span<const OutputRecord>(built.outputs).subspan(first_output), rng)) {
      const auto txid = primitives::double_sha256(*raw);
      tx.hash.assign(txid.begin(), txid.end());
      built.full.push_back(FullTransaction{txid, std::move(*raw)});
    } else {
      // Reached when an output is malformed or a nullifier has the wrong length. Nothing is added
      // to built.full, so the block names a txid that has no raw bytes.
      tx.hash = random_bytes(rng, 32);
    }
    built.block.vtx.push_back(std::move(tx));
  }
  return built;
}

// Copies the block field by field into the protobuf message. Proto3 leaves out fields at their
// default, so an empty header or prevHash adds no bytes.
util::Bytes encode_block(const compact::CompactBlock& block) {
  namespace rpc = veltro::wallet::sdk::rpc;
  rpc::CompactBlock msg;
  msg.set_protoversion(block.protoVersion);
  msg.set_height(block.height);
  msg.set_hash(as_string(block.hash));
  msg.set_time(block.time);
  msg.set_header(as_string(block.header));
  msg.set_prevhash(as_string(block.prevHash));
  for (const compact::CompactTx& tx : block.vtx) {
    rpc::CompactTx* m = msg.add_vtx();
    m->set_index(tx.index);
    m->set_hash(as_string(tx.hash));
    m->set_fee(tx.fee);
    for (const compact::CompactSpend& s : tx.spends) m->add_spends()->set_nf(as_string(s.nf));
    for (const compact::CompactOutput& o : tx.outputs) {
      rpc::CompactOutput* out = m->add_outputs();
      out->set_cmu(as_string(o.cmu));
      out->set_epk(as_string(o.epk));
      out->set_ciphertext(as_string(o.ciphertext));
    }
  }
  const std::string encoded = msg.SerializeAsString();
  return util::Bytes(encoded.begin(), encoded.end());
}

}  // namespace kvolt::chain
