/*
 * Checks the byte format of transactions: what write produces and refuses, what parse reads back,
 * and how Transaction derives its txid. The helpers build spends, outputs and signatures from a
 * fill byte, shielded combines them into data that write accepts, and the tests serialise that
 * data or first remove or add a part. Proofs and signatures are filler bytes, because the tests
 * depend on layout and on which parts are present.
 */
#include "transaction/serialize.hpp"

#include <gtest/gtest.h>

#include "jubjub/constants.hpp"
#include "primitives/random.hpp"
#include "primitives/sha256.hpp"
#include "support/test_support.hpp"
#include "transaction/transaction.hpp"

namespace kvolt::transaction {
namespace {

using jubjub::FixedGenerator;

// An empty result means write succeeded, so an error that fails to appear shows up as a mismatch
// with the expected message.
std::string write_error(const TransactionData& tx) {
  util::ByteWriter w;
  try {
    write(tx, w);
  } catch (const WalletError& e) {
    return e.what();
  }
  return "";
}

util::Bytes serialised(const TransactionData& tx) {
  util::ByteWriter w;
  write(tx, w);
  return w.take();
}

Signature some_signature(std::uint8_t fill) {
  std::array<std::uint8_t, 64> b;
  b.fill(fill);
  return Signature::from_bytes(b);
}

SpendDescription some_spend(std::uint8_t fill) {
  const auto& c = jubjub::jubjub_constants();
  SpendDescription s;
  s.cv = c.generator(FixedGenerator::G_value);
  s.anchor = Fr::from_u64(fill);
  s.nullifier.fill(fill);
  s.rk = c.generator(FixedGenerator::G_spend);
  s.zkproof.fill(fill);
  s.spend_auth_sig = some_signature(fill);
  return s;
}

// The three byte arrays get consecutive fills, 7, 8 and 9 for the first output of shielded, so a
// mix-up between them changes the bytes.
OutputDescription some_output(std::uint8_t fill) {
  const auto& c = jubjub::jubjub_constants();
  OutputDescription o;
  o.cv = c.generator(FixedGenerator::G_value_rand);
  o.cmu = Fr::from_u64(1000 + fill);
  o.ephemeral_key = c.generator(FixedGenerator::G_proof);
  o.enc_ciphertext.fill(fill);
  o.out_ciphertext.fill(static_cast<std::uint8_t>(fill + 1));
  o.zkproof.fill(static_cast<std::uint8_t>(fill + 2));
  return o;
}

// Fills count up from 1 for spends and from 7 for outputs, so neighbours differ and a changed
// order is noticed. The binding signature is set whatever the counts are, so at least one count
// must be nonzero: write refuses that signature without shielded parts.
TransactionData shielded(std::size_t spends, std::size_t outputs) {
  TransactionData tx;
  for (std::size_t i = 0; i < spends; ++i) tx.shielded_spends.push_back(some_spend(static_cast<std::uint8_t>(i + 1)));
  for (std::size_t i = 0; i < outputs; ++i) tx.shielded_outputs.push_back(some_output(static_cast<std::uint8_t>(i + 7)));
  tx.expiry_height = 123456;
  tx.value_balance = 10000;
  tx.binding_sig = some_signature(0xB1);
  return tx;
}

// Header 4, group 4, two counts of 1, lock time 4, expiry 4, balance 8 and three more counts of 1
// add up to 29. With no shielded parts, no binding signature follows.
TEST(TransactionFormat, DefaultIs29Bytes) {
  EXPECT_EQ(test::to_hex(serialised(TransactionData{})),
            "04000080" "85202f89" "00" "00" "00000000" "00000000" "0000000000000000" "00" "00" "00");
}

TEST(TransactionFormat, ConsistencyErrors) {
  TransactionData with_binding;
  with_binding.binding_sig = some_signature(1);
  EXPECT_EQ(write_error(with_binding), "Binding signature should not be present");

  TransactionData unbound = shielded(1, 2);
  unbound.binding_sig.reset();
  EXPECT_EQ(write_error(unbound), "Missing binding signature");

  TransactionData unsigned_spend = shielded(1, 2);
  unsigned_spend.shielded_spends[0].spend_auth_sig.reset();
  EXPECT_EQ(write_error(unsigned_spend), "Missing spend auth signature");

  // The default version 4 is paired here with the version 3 group id; each is known, but the pair
  // is not a format.
  TransactionData mixed;
  mixed.version_group_id = kV3VersionGroupId;
  EXPECT_EQ(write_error(mixed), "Unknown transaction format");

  JoinSplitDescription js;
  js.proof.assign(kGrothProofSize, 0);
  TransactionData no_pubkey;
  no_pubkey.joinsplits.push_back(js);
  EXPECT_EQ(write_error(no_pubkey), "Missing JoinSplit pubkey");
  // Adding the key to the previous case gets past the pubkey check, so the next error must be
  // about the signature.
  TransactionData no_sig = no_pubkey;
  no_sig.joinsplit_pubkey = Hash256{};
  EXPECT_EQ(write_error(no_sig), "Missing JoinSplit signature");

  TransactionData stray_pubkey;
  stray_pubkey.joinsplit_pubkey = Hash256{};
  EXPECT_EQ(write_error(stray_pubkey), "JoinSplit pubkey should not be present");
  TransactionData stray_sig;
  stray_sig.joinsplit_sig = std::array<std::uint8_t, 64>{};
  EXPECT_EQ(write_error(stray_sig), "JoinSplit signature should not be present");
}

TEST(TransactionFormat, UngroupedVersion1HasNoGroupExpiryOrJoinSplits) {
  TransactionData tx;
  tx.grouped = false;
  tx.version = 1;
  tx.lock_time = 0x01020304;
  EXPECT_EQ(test::to_hex(serialised(tx)), "01000000" "00" "00" "04030201");
}

TEST(TransactionFormat, ShieldedSizeFormula) {
  auto compact_len = [](std::size_t n) { return n < 253 ? 1 : 3; };
  for (auto [s, o] : {std::pair<std::size_t, std::size_t>{1, 2}, {0, 2}, {4, 2}, {3, 5}}) {
    // For one spend and two outputs this is 26 fixed bytes, 1 + 384, 1 + 1896, 1 for the empty
    // joinsplit count and 64 for the binding signature, 2373 in all.
    std::size_t expected = 4 + 4 + 1 + 1 + 4 + 4 + 8 + compact_len(s) + 384 * s + compact_len(o) + 948 * o + 1 + 64;
    EXPECT_EQ(serialised(shielded(s, o)).size(), expected) << s << " spends, " << o << " outputs";
  }
}

TEST(TransactionFormat, TxidIsDoubleSha256OfTheWrittenBytes) {
  Transaction tx = Transaction::from_data(shielded(2, 2));
  EXPECT_EQ(tx.bytes(), serialised(shielded(2, 2)));
  EXPECT_EQ(tx.txid(), primitives::sha256(primitives::sha256(tx.bytes())));
}

TEST(TransactionFormat, FreezingAnIncompleteTransactionIsAnInternalFailure) {
  TransactionData tx = shielded(1, 2);
  tx.binding_sig.reset();
  EXPECT_THROW(Transaction::from_data(tx), InternalFailure);
}

TEST(TransactionFormat, ParseInvertsWrite) {
  TransactionData tx = shielded(2, 3);
  tx.vin.push_back(TxIn{OutPoint{Hash256{9}, 3}, {1, 2, 3}, 0xFFFFFFFE});
  tx.vout.push_back(TxOut{-5, {0x76, 0xA9}});
  tx.lock_time = 77;
  util::Bytes bytes = serialised(tx);
  EXPECT_EQ(parse(bytes), tx);

  TransactionData v3;
  v3.version = kV3TxVersion;
  v3.version_group_id = kV3VersionGroupId;
  JoinSplitDescription js;
  // The proof length goes with the version: kLegacyProofSize for this version 3 data,
  // kGrothProofSize for the version 4 joinsplit in ConsistencyErrors.
  js.proof.assign(kLegacyProofSize, 0x5A);
  v3.joinsplits.push_back(js);
  v3.joinsplit_pubkey = Hash256{1};
  v3.joinsplit_sig = std::array<std::uint8_t, 64>{2};
  EXPECT_EQ(parse(serialised(v3)), v3);
}

TEST(TransactionFormat, ParseRejectsShortAndTrailingInput) {
  util::Bytes bytes = serialised(shielded(1, 2));
  // The cuts fall before the header, inside it, inside the first spend (bytes 27 to 410) and one
  // byte short of the end, in the binding signature.
  for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{100}, bytes.size() - 1}) {
    try {
      parse(util::ByteSpan(bytes.data(), cut));
      ADD_FAILURE() << cut;
    } catch (const WalletError& e) {
      EXPECT_STREQ(e.what(), "failed to fill whole buffer") << cut;
    }
  }
  bytes.push_back(0);
  try {
    parse(bytes);
    ADD_FAILURE();
  } catch (const WalletError& e) {
    EXPECT_STREQ(e.what(), "trailing bytes after transaction");
  }
}

}  // namespace
}  // namespace kvolt::transaction
