/*
 * Checks which parts of a transaction signature_hash commits to. One test rebuilds the digest
 * independently from slices of the serialised bytes and BLAKE2b calls; others hash a base
 * transaction, change a part, hash again and expect the digest to change or to stay. They start
 * from one_spend_two_outputs, whose fixed contents also supply literal numbers in the rebuilt
 * digest, such as expiry 1020 and balance 10000.
 */
#include "transaction/sighash.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "jubjub/constants.hpp"
#include "primitives/blake2.hpp"
#include "transaction/serialize.hpp"

namespace kvolt::transaction {
namespace {

using jubjub::FixedGenerator;
using Digest = std::array<std::uint8_t, 32>;

// Fills differ between fields and between the two outputs, so swapped parts would change the
// digest. Both signatures are set because write refuses a shielded transaction without them, and
// the first test needs its bytes.
TransactionData one_spend_two_outputs() {
  const auto& c = jubjub::jubjub_constants();
  TransactionData tx;
  SpendDescription s;
  s.cv = c.generator(FixedGenerator::G_value);
  s.anchor = Fr::from_u64(42);
  s.nullifier.fill(3);
  s.rk = c.generator(FixedGenerator::G_spend);
  s.zkproof.fill(4);
  std::array<std::uint8_t, 64> sig;
  sig.fill(5);
  s.spend_auth_sig = Signature::from_bytes(sig);
  tx.shielded_spends.push_back(s);
  for (std::uint8_t k = 0; k < 2; ++k) {
    OutputDescription o;
    o.cv = c.generator(FixedGenerator::G_value_rand);
    o.cmu = Fr::from_u64(100 + k);
    o.ephemeral_key = c.generator(FixedGenerator::G_proof);
    o.enc_ciphertext.fill(k);
    o.out_ciphertext.fill(static_cast<std::uint8_t>(k + 10));
    o.zkproof.fill(static_cast<std::uint8_t>(k + 20));
    tx.shielded_outputs.push_back(o);
  }
  tx.value_balance = 10000;
  tx.expiry_height = 1020;
  sig.fill(6);
  tx.binding_sig = Signature::from_bytes(sig);
  return tx;
}

// Rebuilds the digest of a shielded-only transaction from slices of its
// serialisation: the spend's first 320 bytes (its signature excluded) and the
// 1896 bytes of the two outputs.
TEST(SignatureHash, CommitsToSerialisedShieldedParts) {
  TransactionData tx = one_spend_two_outputs();
  util::ByteWriter w;
  write(tx, w);
  const util::Bytes& raw = w.bytes();
  // header 4, group 4, vin 1, vout 1, lock 4, expiry 4, balance 8, count 1
  const std::size_t spends_at = 27;
  // The spend takes 384 bytes and the output count 1, so the outputs start at 27 + 384 + 1 = 412
  // and end at 2308, just before the joinsplit count.
  const std::size_t outputs_at = spends_at + 384 + 1;
  util::ByteSpan spend_part(raw.data() + spends_at, 320);
  util::ByteSpan output_part(raw.data() + outputs_at, 1896);

  const std::span<const std::uint8_t> empty;
  util::ByteWriter m;
  m.write_u32_le(0x80000004);
  m.write_u32_le(kQuorvelVersionGroupId);
  // With no transparent inputs or outputs, these three digests are hashes of empty input, each
  // under its own personalisation, whereas absent joinsplits contribute 32 zero bytes.
  m.write(primitives::blake2b_256("KvoltPrevoutHash", empty));
  m.write(primitives::blake2b_256("KvoltSequencHash", empty));
  m.write(primitives::blake2b_256("KvoltOutputsHash", empty));
  m.write(Digest{});  // no joinsplits
  m.write(primitives::blake2b_256("KvoltSSpendsHash", spend_part));
  m.write(primitives::blake2b_256("KvoltSOutputHash", output_part));
  m.write_u32_le(0);
  m.write_u32_le(1020);
  m.write_i64_le(10000);
  m.write_u32_le(kSigHashAll);
  std::array<std::uint8_t, 16> personal;
  // The personalisation must fill exactly 16 bytes: 12 characters and 4 raw bytes. The explicit
  // length leaves out the literal's terminating null.
  std::memcpy(personal.data(), "KvoltSigHash\xbb\x09\xb8\x76", 16);
  Digest expected;
  primitives::Blake2b(32, std::span<const std::uint8_t>(personal)).update(m.bytes()).finalize(expected);

  EXPECT_EQ(signature_hash(tx, kQuorvelBranchId, kSigHashAll), expected);
}

TEST(SignatureHash, WhatItCommitsTo) {
  const TransactionData tx = one_spend_two_outputs();
  const Digest base = signature_hash(tx, kQuorvelBranchId, kSigHashAll);

  // A signature cannot cover itself, so replacing both signatures must leave the digest as it was.
  TransactionData resigned = tx;
  std::array<std::uint8_t, 64> other;
  other.fill(0xEE);
  resigned.shielded_spends[0].spend_auth_sig = Signature::from_bytes(other);
  resigned.binding_sig = Signature::from_bytes(other);
  EXPECT_EQ(signature_hash(resigned, kQuorvelBranchId, kSigHashAll), base);

  TransactionData later = tx;
  later.expiry_height += 1;
  EXPECT_NE(signature_hash(later, kQuorvelBranchId, kSigHashAll), base);

  // The transaction is the same here and only the branch id differs, so the digest is tied to one
  // branch.
  EXPECT_NE(signature_hash(tx, kQuorvelBranchId + 1, kSigHashAll), base);
}

TEST(SignatureHash, AnyoneCanPayIgnoresPrevoutsAndSequences) {
  TransactionData tx = one_spend_two_outputs();
  tx.vin.push_back(TxIn{OutPoint{Digest{1}, 0}, {}, 7});
  TransactionData moved = tx;
  moved.vin[0].prevout.n = 9;
  moved.vin[0].sequence = 8;
  const std::uint32_t acp_all = kSigHashAnyoneCanPay | kSigHashAll;
  EXPECT_EQ(signature_hash(tx, kQuorvelBranchId, acp_all), signature_hash(moved, kQuorvelBranchId, acp_all));
  // Without the AnyoneCanPay bit the same change must show, which proves that the equality above
  // is not trivial.
  EXPECT_NE(signature_hash(tx, kQuorvelBranchId, kSigHashAll), signature_hash(moved, kQuorvelBranchId, kSigHashAll));
}

// With transparent inputs and outputs, each hash type commits to its own
// part: ALL to every sequence and output, NONE to neither, SINGLE to the
// output at the signed input's index only (none when there is no such
// output). Every type commits to the prevouts and to the shielded parts.
TEST(SignatureHash, HashTypesCommitToTheirTransparentParts) {
  TransactionData tx = one_spend_two_outputs();
  // Four inputs against two outputs give signed indexes with a matching output (0 and 1) and one
  // without (2). Input 3 is never the signed one, so changing it tests the commitment to other
  // inputs.
  for (std::uint32_t i = 0; i < 4; ++i) tx.vin.push_back(TxIn{OutPoint{Digest{static_cast<std::uint8_t>(i + 1)}, i}, {}, 7});
  tx.vout = {TxOut{1000, {0x51}}, TxOut{2000, {0x52}}};

  struct Change {
    const char* name;
    void (*apply)(TransactionData&);
  };
  const Change changes[] = {
      {"another input's sequence", [](TransactionData& t) { t.vin[3].sequence = 8; }},
      {"output 0", [](TransactionData& t) { t.vout[0].value += 1; }},
      {"output 1", [](TransactionData& t) { t.vout[1].script_pubkey = {0x53}; }},
      {"another input's prevout", [](TransactionData& t) { t.vin[3].prevout.n = 9; }},
      {"shielded output", [](TransactionData& t) { t.shielded_outputs[1].cmu += Fr::one(); }},
  };
  struct Case {
    std::uint32_t hash_type;
    std::size_t input;
    const char* commits;  // one letter per change above: y = the digest changes with it
  };
  // Take the SINGLE row for input 1, "nnyyy": the sequence of input 3 and output 0 do not matter,
  // while output 1, the prevout of input 3 and the shielded output do.
  const Case cases[] = {
      {kSigHashAll, 0, "yyyyy"},
      {kSigHashNone, 0, "nnnyy"},
      {kSigHashSingle, 0, "nynyy"},
      {kSigHashSingle, 1, "nnyyy"},
      {kSigHashSingle, 2, "nnnyy"},  // no output 2
  };
  for (const Case& c : cases) {
    const TransparentInput input{c.input, {0x76}, 5000};
    const Digest base = signature_hash(tx, kQuorvelBranchId, c.hash_type, input);
    for (std::size_t k = 0; k < std::size(changes); ++k) {
      SCOPED_TRACE(std::string("hash type ") + std::to_string(c.hash_type) + ", input " + std::to_string(c.input) +
                   ", " + changes[k].name);
      // A fresh copy keeps the changes from adding up, and both hashes get the same input, so a
      // difference can come only from this one change.
      TransactionData changed = tx;
      changes[k].apply(changed);
      EXPECT_EQ(signature_hash(changed, kQuorvelBranchId, c.hash_type, input) != base, c.commits[k] == 'y');
    }
  }
}

// The digest includes the version group id, which an ungrouped transaction does not write, so the
// call must throw instead of returning a digest.
TEST(SignatureHash, RequiresAKnownGroupedFormat) {
  TransactionData tx;
  tx.grouped = false;
  EXPECT_THROW(signature_hash(tx, kQuorvelBranchId, kSigHashAll), InternalFailure);
}

}  // namespace
}  // namespace kvolt::transaction
