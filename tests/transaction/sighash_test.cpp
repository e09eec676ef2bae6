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
  const std::size_t outputs_at = spends_at + 384 + 1;
  util::ByteSpan spend_part(raw.data() + spends_at, 320);
  util::ByteSpan output_part(raw.data() + outputs_at, 1896);

  const std::span<const std::uint8_t> empty;
  util::ByteWriter m;
  m.write_u32_le(0x80000004);
  m.write_u32_le(kQuorvelVersionGroupId);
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
  std::memcpy(personal.data(), "KvoltSigHash\xbb\x09\xb8\x76", 16);
  Digest expected;
  primitives::Blake2b(32, std::span<const std::uint8_t>(personal)).update(m.bytes()).finalize(expected);

  EXPECT_EQ(signature_hash(tx, kQuorvelBranchId, kSigHashAll), expected);
}

TEST(SignatureHash, WhatItCommitsTo) {
  const TransactionData tx = one_spend_two_outputs();
  const Digest base = signature_hash(tx, kQuorvelBranchId, kSigHashAll);

  TransactionData resigned = tx;
  std::array<std::uint8_t, 64> other;
  other.fill(0xEE);
  resigned.shielded_spends[0].spend_auth_sig = Signature::from_bytes(other);
  resigned.binding_sig = Signature::from_bytes(other);
  EXPECT_EQ(signature_hash(resigned, kQuorvelBranchId, kSigHashAll), base);

  TransactionData later = tx;
  later.expiry_height += 1;
  EXPECT_NE(signature_hash(later, kQuorvelBranchId, kSigHashAll), base);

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
  EXPECT_NE(signature_hash(tx, kQuorvelBranchId, kSigHashAll), signature_hash(moved, kQuorvelBranchId, kSigHashAll));
}

TEST(SignatureHash, RequiresAKnownGroupedFormat) {
  TransactionData tx;
  tx.grouped = false;
  EXPECT_THROW(signature_hash(tx, kQuorvelBranchId, kSigHashAll), InternalFailure);
}

}  // namespace
}  // namespace kvolt::transaction
