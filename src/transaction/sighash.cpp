/*
 * Computes the digest in two levels. Groups of fields are first hashed on their own, each under
 * its own personalisation, then those digests and the remaining fields are joined in a fixed order
 * and hashed under one bound to the branch. hash_type decides which transparent parts are covered,
 * and a group it leaves out contributes 32 zero bytes, so the later fields keep their places.
 */
#include "transaction/sighash.hpp"

#include <cstring>

#include "primitives/blake2.hpp"
#include "transaction/serialize.hpp"

namespace kvolt::transaction {
namespace {

using Digest = std::array<std::uint8_t, 32>;

Digest digest(std::string_view personal, const util::ByteWriter& w) {
  return primitives::blake2b_256(personal, w.bytes());
}

}  // namespace

Digest signature_hash(const TransactionData& tx, std::uint32_t consensus_branch_id, std::uint32_t hash_type,
                      const std::optional<TransparentInput>& input) {
  ensure(tx.is_v3_format() || tx.is_quorvel_format(),
         "signature hash of a grouped transaction of a known format");
  // The low five bits pick the mode: 0x81 gives mode 1 with anyone-can-pay set. A mode other than
  // 2 or 3 is treated as covering all the outputs.
  const std::uint32_t mode = hash_type & 0x1F;
  const bool anyone_can_pay = (hash_type & kSigHashAnyoneCanPay) != 0;
  const bool quorvel = tx.is_quorvel_format();
  const Digest zeros{};

  Digest prevouts = zeros;
  if (!anyone_can_pay) {
    util::ByteWriter w;
    for (const TxIn& in : tx.vin) write_outpoint(in.prevout, w);
    prevouts = digest("KvoltPrevoutHash", w);
  }

  Digest sequences = zeros;
  // Under these modes the other inputs' sequences stay uncommitted; the signed input's own is
  // written at the end.
  if (!anyone_can_pay && mode != kSigHashSingle && mode != kSigHashNone) {
    util::ByteWriter w;
    for (const TxIn& in : tx.vin) w.write_u32_le(in.sequence);
    sequences = digest("KvoltSequencHash", w);
  }

  Digest outputs = zeros;
  // In single mode only the output at the signed input's index is hashed. Index 2 with two outputs
  // has no partner and keeps the zeros.
  if (mode != kSigHashSingle && mode != kSigHashNone) {
    util::ByteWriter w;
    for (const TxOut& o : tx.vout) write_txout(o, w);
    outputs = digest("KvoltOutputsHash", w);
  } else if (mode == kSigHashSingle && input && input->index < tx.vout.size()) {
    util::ByteWriter w;
    write_txout(tx.vout[input->index], w);
    outputs = digest("KvoltOutputsHash", w);
  }

  Digest joinsplits = zeros;
  if (!tx.joinsplits.empty()) {
    ensure(tx.joinsplit_pubkey.has_value(), "joinsplit pubkey present when there are joinsplits");
    util::ByteWriter w;
    for (const JoinSplitDescription& js : tx.joinsplits) write_joinsplit(js, tx.joinsplit_proof_size(), w);
    // joinsplit_sig is not hashed, so this digest does not depend on it.
    w.write(*tx.joinsplit_pubkey);
    joinsplits = digest("KvoltJSplitsHash", w);
  }

  Digest spends = zeros;
  Digest shielded_outputs = zeros;
  if (quorvel && !tx.shielded_spends.empty()) {
    util::ByteWriter w;
    for (const SpendDescription& s : tx.shielded_spends) write_spend_without_signature(s, w);
    spends = digest("KvoltSSpendsHash", w);
  }
  if (quorvel && !tx.shielded_outputs.empty()) {
    util::ByteWriter w;
    for (const OutputDescription& o : tx.shielded_outputs) write_output(o, w);
    shielded_outputs = digest("KvoltSOutputHash", w);
  }

  std::array<std::uint8_t, 16> personal{};
  // Copies 12 characters without the terminator, leaving the last four bytes for the branch id.
  std::memcpy(personal.data(), "KvoltSigHash", 12);
  util::store_u32_le(personal.data() + 12, consensus_branch_id);

  util::ByteWriter w;
  w.write_u32_le(tx.header());
  w.write_u32_le(tx.version_group_id);
  w.write(prevouts);
  w.write(sequences);
  w.write(outputs);
  w.write(joinsplits);
  if (quorvel) {
    w.write(spends);
    w.write(shielded_outputs);
  }
  w.write_u32_le(tx.lock_time);
  w.write_u32_le(tx.expiry_height);
  if (quorvel) w.write_i64_le(tx.value_balance);
  // The whole hash_type is committed, including bits that mode masks off.
  w.write_u32_le(hash_type);
  if (input) {
    ensure(input->index < tx.vin.size(), "signed input index within the inputs");
    const TxIn& in = tx.vin[input->index];
    write_outpoint(in.prevout, w);
    w.write_compact_size(input->script_code.size());
    w.write(input->script_code);
    w.write_i64_le(input->amount);
    w.write_u32_le(in.sequence);
  }
  Digest out;
  primitives::Blake2b(32, std::span<const std::uint8_t>(personal)).update(w.bytes()).finalize(out);
  return out;
}

}  // namespace kvolt::transaction
