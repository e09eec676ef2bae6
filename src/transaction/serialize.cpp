/*
 * Turns a TransactionData into its wire bytes and back. write() and parse() walk the same field
 * order, and the format, the version and the emptiness of the shielded and joinsplit vectors
 * decide which sections appear, so a change to one function needs its match in the other. The
 * signature hash runs the piece writers over its own buffers, so altering one changes the digests
 * being signed as well as the serialised bytes.
 */
#include "transaction/serialize.hpp"

namespace kvolt::transaction {
namespace {

void write_bytes_with_length(const util::Bytes& b, util::ByteWriter& out) {
  out.write_compact_size(b.size());
  out.write(b);
}

util::Bytes read_bytes_with_length(util::ByteReader& in) {
  // take() checks n against the input before anything is allocated, so a huge length on short
  // input throws instead of building a huge vector.
  std::uint64_t n = in.read_compact_size();
  util::ByteSpan s = in.take(static_cast<std::size_t>(n));
  return util::Bytes(s.begin(), s.end());
}

template <class T, class F>
std::vector<T> read_vector(util::ByteReader& in, F read_one) {
  std::uint64_t n = in.read_compact_size();
  std::vector<T> v;
  // A count beyond the input is already known to be short, and an element in
  // memory can be a thousand times its smallest encoding: never reserve more
  // bytes of elements than the input has left.
  v.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(n, in.remaining() / sizeof(T))));
  // The reserve is a hint, so elements smaller on the wire than in memory still let the vector
  // grow here. A count larger than the input can hold ends when read_one throws, as the element
  // readers passed in all consume fixed-size fields.
  for (std::uint64_t i = 0; i < n; ++i) v.push_back(read_one(in));
  return v;
}

// Both tests require grouped, so this is false for an ungrouped transaction whatever its version.
bool known_format(const TransactionData& tx) { return tx.is_v3_format() || tx.is_quorvel_format(); }

}  // namespace

void write_outpoint(const OutPoint& p, util::ByteWriter& out) {
  out.write(p.hash);
  out.write_u32_le(p.n);
}

void write_txout(const TxOut& o, util::ByteWriter& out) {
  out.write_i64_le(o.value);
  write_bytes_with_length(o.script_pubkey, out);
}

void write_joinsplit(const JoinSplitDescription& js, std::size_t proof_size, util::ByteWriter& out) {
  // The proof goes out without a length, so a wrong size would shift all that follows it. A
  // description takes 1698 bytes with a 192-byte proof and 1802 with a 296-byte one.
  ensure(js.proof.size() == proof_size, "joinsplit proof has the size of its format");
  out.write_u64_le(js.public_value_in);
  out.write_u64_le(js.public_value_out);
  out.write(js.anchor);
  for (const auto& nf : js.nullifiers) out.write(nf);
  for (const auto& cm : js.commitments) out.write(cm);
  out.write(js.ephemeral_key);
  out.write(js.random_seed);
  for (const auto& mac : js.macs) out.write(mac);
  out.write(js.proof);
  for (const auto& c : js.ciphertexts) out.write(c);
}

// The signature is left to the caller, because the signature hash covers the spends and cannot
// include what signs it.
void write_spend_without_signature(const SpendDescription& s, util::ByteWriter& out) {
  s.cv.write(out);
  s.anchor.write(out);
  out.write(s.nullifier);
  s.rk.write(out);
  out.write(s.zkproof);
}

void write_output(const OutputDescription& o, util::ByteWriter& out) {
  o.cv.write(out);
  o.cmu.write(out);
  o.ephemeral_key.write(out);
  out.write(o.enc_ciphertext);
  out.write(o.out_ciphertext);
  out.write(o.zkproof);
}

void write(const TransactionData& tx, util::ByteWriter& out) {
  out.write_u32_le(tx.header());
  // An ungrouped transaction has no group id and skips the format check. A grouped version 4
  // starts with header 0x80000004, bytes 04 00 00 80.
  if (tx.grouped) {
    out.write_u32_le(tx.version_group_id);
    if (!known_format(tx)) throw WalletError("Unknown transaction format");
  }
  out.write_compact_size(tx.vin.size());
  for (const TxIn& in : tx.vin) {
    write_outpoint(in.prevout, out);
    write_bytes_with_length(in.script_sig, out);
    out.write_u32_le(in.sequence);
  }
  out.write_compact_size(tx.vout.size());
  for (const TxOut& o : tx.vout) write_txout(o, out);
  out.write_u32_le(tx.lock_time);
  if (known_format(tx)) out.write_u32_le(tx.expiry_height);

  const bool quorvel = tx.is_quorvel_format();
  if (quorvel) {
    out.write_i64_le(tx.value_balance);
    out.write_compact_size(tx.shielded_spends.size());
    for (const SpendDescription& s : tx.shielded_spends) {
      write_spend_without_signature(s, out);
      if (!s.spend_auth_sig) throw WalletError("Missing spend auth signature");
      s.spend_auth_sig->write(out);
    }
    out.write_compact_size(tx.shielded_outputs.size());
    for (const OutputDescription& o : tx.shielded_outputs) write_output(o, out);
  }

  // Below version 2 there is no joinsplit section at all, while from version 2 an empty list still
  // writes its zero count.
  if (tx.version >= 2) {
    out.write_compact_size(tx.joinsplits.size());
    for (const JoinSplitDescription& js : tx.joinsplits) write_joinsplit(js, tx.joinsplit_proof_size(), out);
  }
  // One pubkey and one signature follow the whole list. Without joinsplits, parse() does not look
  // for them, so a stray value is an error rather than being dropped silently.
  if (tx.version >= 2 && !tx.joinsplits.empty()) {
    if (!tx.joinsplit_pubkey) throw WalletError("Missing JoinSplit pubkey");
    out.write(*tx.joinsplit_pubkey);
    if (!tx.joinsplit_sig) throw WalletError("Missing JoinSplit signature");
    out.write(*tx.joinsplit_sig);
  } else {
    if (tx.joinsplit_pubkey) throw WalletError("JoinSplit pubkey should not be present");
    if (tx.joinsplit_sig) throw WalletError("JoinSplit signature should not be present");
  }

  // The binding signature depends on the same test parse() makes on the vectors it has read; no
  // flag on the wire announces it.
  if (quorvel && (!tx.shielded_spends.empty() || !tx.shielded_outputs.empty())) {
    if (!tx.binding_sig) throw WalletError("Missing binding signature");
    tx.binding_sig->write(out);
  } else if (tx.binding_sig) {
    throw WalletError("Binding signature should not be present");
  }
}

TransactionData parse(util::ByteSpan bytes) {
  util::ByteReader in(bytes);
  TransactionData tx;
  std::uint32_t header = in.read_u32_le();
  // Undoes header(): 0x80000004 gives grouped true and version 4.
  tx.grouped = (header >> 31) != 0;
  tx.version = header & 0x7FFFFFFF;
  // Replaces the struct's default, the Quorvel group id, which an ungrouped transaction would
  // otherwise keep.
  tx.version_group_id = 0;
  if (tx.grouped) {
    tx.version_group_id = in.read_u32_le();
    if (!known_format(tx)) throw WalletError("Unknown transaction format");
  }
  tx.vin = read_vector<TxIn>(in, [](util::ByteReader& r) {
    TxIn i;
    i.prevout.hash = r.read_array<32>();
    i.prevout.n = r.read_u32_le();
    i.script_sig = read_bytes_with_length(r);
    i.sequence = r.read_u32_le();
    return i;
  });
  tx.vout = read_vector<TxOut>(in, [](util::ByteReader& r) {
    TxOut o;
    o.value = r.read_i64_le();
    o.script_pubkey = read_bytes_with_length(r);
    return o;
  });
  tx.lock_time = in.read_u32_le();
  if (known_format(tx)) tx.expiry_height = in.read_u32_le();

  const bool quorvel = tx.is_quorvel_format();
  if (quorvel) {
    tx.value_balance = in.read_i64_le();
    tx.shielded_spends = read_vector<SpendDescription>(in, [](util::ByteReader& r) {
      SpendDescription s;
      s.cv = EdwardsPoint::read(r);
      s.anchor = Fr::read(r);
      s.nullifier = r.read_array<32>();
      s.rk = EdwardsPoint::read(r);
      s.zkproof = r.read_array<kGrothProofSize>();
      s.spend_auth_sig = Signature::read(r);
      return s;
    });
    tx.shielded_outputs = read_vector<OutputDescription>(in, [](util::ByteReader& r) {
      OutputDescription o;
      o.cv = EdwardsPoint::read(r);
      o.cmu = Fr::read(r);
      o.ephemeral_key = EdwardsPoint::read(r);
      r.read_into(o.enc_ciphertext);
      r.read_into(o.out_ciphertext);
      o.zkproof = r.read_array<kGrothProofSize>();
      return o;
    });
  }
  if (tx.version >= 2) {
    // Usable only now that version and group id are set, since they select 192 or 296 bytes.
    const std::size_t proof_size = tx.joinsplit_proof_size();
    tx.joinsplits = read_vector<JoinSplitDescription>(in, [proof_size](util::ByteReader& r) {
      JoinSplitDescription js;
      js.public_value_in = r.read_u64_le();
      js.public_value_out = r.read_u64_le();
      js.anchor = r.read_array<32>();
      for (auto& nf : js.nullifiers) nf = r.read_array<32>();
      for (auto& cm : js.commitments) cm = r.read_array<32>();
      js.ephemeral_key = r.read_array<32>();
      js.random_seed = r.read_array<32>();
      for (auto& mac : js.macs) mac = r.read_array<32>();
      util::ByteSpan proof = r.take(proof_size);
      // take() returns a view into the input, so the proof is copied to outlive it.
      js.proof.assign(proof.begin(), proof.end());
      for (auto& c : js.ciphertexts) r.read_into(c);
      return js;
    });
    if (!tx.joinsplits.empty()) {
      tx.joinsplit_pubkey = in.read_array<32>();
      tx.joinsplit_sig = in.read_array<64>();
    }
  }
  if (quorvel && (!tx.shielded_spends.empty() || !tx.shielded_outputs.empty()))
    tx.binding_sig = Signature::read(in);
  if (!in.empty()) throw WalletError("trailing bytes after transaction");
  return tx;
}

}  // namespace kvolt::transaction
