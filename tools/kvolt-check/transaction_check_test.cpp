// Checks of transactions the builder makes: commitments and signatures are
// real, proofs are real only with the prover and its parameter files.
#include "transaction_check.hpp"

#include <gtest/gtest.h>

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "support/test_support.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bls12_381/g1.hpp"
#include "bls12_381/g2.hpp"
#include "keys/key_encoding.hpp"
#include "proof_inputs.hpp"
#include "store/init.hpp"
#include "store/sqlite.hpp"
#include "stored_transaction.hpp"
#include "support/commitment_only_prover.hpp"
#include "support/wallet_fixtures.hpp"
#include "transaction/builder.hpp"
#include "transaction/serialize.hpp"
#include "util/hex.hpp"
#include "verifying_key_file.hpp"
#ifdef KVOLT_HAVE_PROVER
#include "prover/local_prover.hpp"
#endif

namespace kvolt::check {
namespace {

using test::Account;
using transaction::BuiltTransaction;

const Account kAlice = test::account(1, 0);
const Account kBob = test::account(2, 0);
const Account kCarol = test::account(3, 0);

// Alice pays Bob 30000 of a 50000 note: one spend, the payment and the
// change. The memo carries an escape sequence, which reports must not pass
// to the terminal.
BuiltTransaction alice_pays_bob(transaction::TxProver& prover) {
  transaction::Builder b(1000);
  const auto owned = test::notes_for(kAlice, {50000});
  b.add_spend(kAlice.xsk, kAlice.address.diversifier, owned[0].note, owned[0].witness);
  const std::string memo = "lunch \x1b[2J";
  b.add_output(kAlice.xfvk.fvk.ovk, kBob.address, 30000,
               notes::Memo::from_bytes(util::ByteSpan(reinterpret_cast<const std::uint8_t*>(memo.data()), memo.size())));
  return b.build(transaction::kQuorvelBranchId, prover);
}

// A verifying key of the right shape for n public inputs. Any proof fails
// against it; the zero proofs of the commitment-only prover fail earlier, at
// decoding.
groth16::PreparedVerifyingKey shaped_key(std::size_t inputs) {
  groth16::VerifyingKey vk;
  vk.alpha_g1 = vk.beta_g1 = vk.delta_g1 = bls12_381::G1Affine::generator();
  vk.beta_g2 = vk.gamma_g2 = vk.delta_g2 = bls12_381::G2Affine::generator();
  vk.ic.assign(inputs + 1, bls12_381::G1Affine::generator());
  return groth16::prepare_key(vk);
}

const CheckOutcome& outcome(const TransactionReport& r, const std::string& name) {
  for (const auto& c : r.checks) {
    if (c.name == name) return c;
  }
  ADD_FAILURE() << "no check named " << name;
  static const CheckOutcome none;
  return none;
}

std::vector<std::string> failed_checks(const TransactionReport& r) {
  std::vector<std::string> names;
  for (const auto& c : r.checks) {
    if (c.status == CheckStatus::Failed) names.push_back(c.name);
  }
  return names;
}

class CommitmentOnlyTransaction : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::CommitmentOnlyProver prover;
    built_ = new BuiltTransaction(alice_pays_bob(prover));
  }
  static void TearDownTestSuite() { delete built_; }
  static const util::Bytes& raw() { return built_->transaction.bytes(); }
  static BuiltTransaction* built_;
};
BuiltTransaction* CommitmentOnlyTransaction::built_ = nullptr;

TEST_F(CommitmentOnlyTransaction, SignaturesPassAndZeroProofsFail) {
  const auto spend_vk = shaped_key(7), output_vk = shaped_key(5);
  CheckInputs in;
  in.spend_vk = &spend_vk;
  in.output_vk = &output_vk;
  const TransactionReport r = check_transaction(raw(), in);

  EXPECT_EQ(r.txid, built_->transaction.txid());
  EXPECT_EQ(r.data.value_balance, transaction::kDefaultFee);
  ASSERT_EQ(r.checks.size(), 5u);  // spend proof + signature, two output proofs, binding
  EXPECT_EQ(outcome(r, "spend 0 authorisation signature").status, CheckStatus::Passed);
  EXPECT_EQ(outcome(r, "binding signature").status, CheckStatus::Passed);
  EXPECT_EQ(failed_checks(r), (std::vector<std::string>{"spend 0 proof", "output 0 proof", "output 1 proof"}));
  EXPECT_TRUE(outcome(r, "spend 0 proof").detail.starts_with("proof does not decode: ")) << outcome(r, "spend 0 proof").detail;
  EXPECT_TRUE(r.any_failed());

  const std::string text = format_report(r);
  EXPECT_NE(text.find("txid           " + util::to_hex_reversed(built_->transaction.txid()) + "\n"), std::string::npos);
  EXPECT_NE(text.find("value balance  10000\n"), std::string::npos);
  EXPECT_NE(text.find("expiry height  1020\n"), std::string::npos);
  EXPECT_NE(text.find("binding signature                OK\n"), std::string::npos) << text;
  EXPECT_NE(text.find("result: FAILED (3 of 5 checks)"), std::string::npos) << text;
}

TEST_F(CommitmentOnlyTransaction, MissingParameterFilesSkipProofsWithoutPassingThem) {
  const TransactionReport r = check_transaction(raw(), CheckInputs{});
  EXPECT_FALSE(r.any_failed());
  EXPECT_TRUE(r.any_skipped());
  EXPECT_EQ(outcome(r, "output 1 proof").status, CheckStatus::Skipped);
  EXPECT_NE(format_report(r).find("result: INCOMPLETE"), std::string::npos);
}

// One changed byte, and which checks it must break. Bytes 14..17 are the
// expiry height and 18..25 the value balance, both under the signature hash;
// the spend's signature sits after its 320 signed bytes at offset 27.
TEST_F(CommitmentOnlyTransaction, ACorruptedByteFailsExactlyTheChecksItTouches) {
  struct Case {
    const char* what;
    std::size_t offset;
    std::vector<std::string> failing;
  };
  const std::size_t spend_sig = 27 + 320, binding_sig = raw().size() - 64;
  const std::vector<Case> cases = {
      {"spend signature R", spend_sig + 3, {"spend 0 authorisation signature"}},
      {"spend signature S", spend_sig + 40, {"spend 0 authorisation signature"}},
      {"binding signature R", binding_sig + 5, {"binding signature"}},
      {"binding signature S", binding_sig + 33, {"binding signature"}},
      {"expiry height", 14, {"spend 0 authorisation signature", "binding signature"}},
      {"value balance", 18, {"spend 0 authorisation signature", "binding signature"}},
  };
  for (const Case& c : cases) {
    util::Bytes bytes = raw();
    bytes[c.offset] ^= 0x01;
    const TransactionReport r = check_transaction(bytes, CheckInputs{});
    EXPECT_EQ(failed_checks(r), c.failing) << c.what;
  }
}

TEST_F(CommitmentOnlyTransaction, ViewingKeysOpenWhatTheirOwnersReceivedOrSent) {
  CheckInputs in;
  in.viewing_keys = {kCarol.xfvk, kBob.xfvk, kAlice.xfvk};
  const TransactionReport r = check_transaction(raw(), in);
  ASSERT_EQ(r.opened.size(), 2u);  // Carol's key opens nothing

  const std::size_t payment = *built_->metadata.output_index(0);
  for (const OpenedOutput& o : r.opened) {
    if (o.output_index == payment) {
      // Bob received it; Alice's ovk would also recover it, but the first key
      // that opens an output is the one shown.
      EXPECT_EQ(o.key_index, 1u);
      EXPECT_EQ(o.via, OpenedOutput::Via::Incoming);
      EXPECT_EQ(o.value, 30000u);
      EXPECT_EQ(o.recipient, kBob.address);
    } else {
      EXPECT_EQ(o.key_index, 2u);  // Alice's change
      EXPECT_EQ(o.via, OpenedOutput::Via::Incoming);
      EXPECT_EQ(o.value, 10000u);
      EXPECT_EQ(o.memo, notes::Memo::empty());
    }
  }

  // Alice alone recovers her payment with her ovk.
  in.viewing_keys = {kAlice.xfvk};
  const TransactionReport sender = check_transaction(raw(), in);
  ASSERT_EQ(sender.opened.size(), 2u);
  const auto sent = std::find_if(sender.opened.begin(), sender.opened.end(),
                                 [&](const OpenedOutput& o) { return o.output_index == payment; });
  ASSERT_NE(sent, sender.opened.end());
  EXPECT_EQ(sent->via, OpenedOutput::Via::Outgoing);
  EXPECT_EQ(sent->value, 30000u);
  EXPECT_EQ(sent->recipient, kBob.address);

  const std::string text = format_report(sender);
  EXPECT_NE(text.find("output " + std::to_string(payment) + ": sent with key 0, 30000 pebbits to " +
                      keys::encode_payment_address(keys::kPaymentAddressHrp, kBob.address) +
                      ", memo \"lunch \\x1b[2J\""),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

TEST(TransactionCheck, OtherFormatsAndNonTransactions) {
  transaction::TransactionData v3;
  v3.version = transaction::kV3TxVersion;
  v3.version_group_id = transaction::kV3VersionGroupId;
  util::ByteWriter w;
  transaction::write(v3, w);
  const TransactionReport r = check_transaction(w.bytes(), CheckInputs{});
  EXPECT_EQ(failed_checks(r), std::vector<std::string>{"transaction format"});

  util::Bytes truncated = w.bytes();
  truncated.pop_back();
  EXPECT_THROW(check_transaction(truncated, CheckInputs{}), WalletError);
}

TEST(TransactionCheck, PublicInputsFollowTheCircuitsAllocationOrder) {
  test::CommitmentOnlyProver prover;
  const BuiltTransaction built = alice_pays_bob(prover);
  const auto& spend = built.transaction.data().shielded_spends[0];
  const auto s = spend_public_inputs(spend);
  ASSERT_EQ(s.size(), 7u);
  EXPECT_EQ(s[0], spend.rk.to_affine().x);
  EXPECT_EQ(s[3], spend.cv.to_affine().y);
  EXPECT_EQ(s[4], spend.anchor);
  // The nullifier's bits 254 and 255 are the second packed input.
  EXPECT_EQ(s[6], fields::Fr::from_u64(spend.nullifier[31] >> 6));

  const auto& out = built.transaction.data().shielded_outputs[0];
  const auto o = output_public_inputs(out);
  ASSERT_EQ(o.size(), 5u);
  EXPECT_EQ(o[2], out.ephemeral_key.to_affine().x);
  EXPECT_EQ(o[4], out.cmu);
}

class TempDir : public ::testing::Test {
 protected:
  std::string path(const char* name) const { return dir_.file(name); }
  kvolt::test::TempDir dir_;
};

using kvolt::test::error_of;
using StoredTransaction = TempDir;

TEST_F(StoredTransaction, ReadsRawBytesAndNamesWhatIsMissing) {
  const std::string db = path("data.db");
  EXPECT_EQ(error_of([&] { read_stored_transaction(db, 1); }), "no database at " + db);
  EXPECT_FALSE(std::filesystem::exists(db));  // never created by a read

  store::init_data_database(db);
  {
    store::Connection c(db);
    c.execute("INSERT INTO transactions (txid, raw) VALUES (?, ?)", util::Bytes(32, 1), util::Bytes{4, 0, 0, 0x80});
    c.execute("INSERT INTO transactions (txid) VALUES (?)", util::Bytes(32, 2));
  }
  EXPECT_EQ(read_stored_transaction(db, 1), (util::Bytes{4, 0, 0, 0x80}));
  EXPECT_EQ(error_of([&] { read_stored_transaction(db, 2); }),
            "transaction 2 has no raw bytes (only transactions this wallet sent have them)");
  EXPECT_EQ(error_of([&] { read_stored_transaction(db, 3); }), "no transaction with id_tx 3");
}

using ParameterFile = TempDir;

TEST_F(ParameterFile, ReadsTheVerifyingKeyAtTheHeadAndReportsBadFiles) {
  groth16::VerifyingKey vk;
  vk.alpha_g1 = bls12_381::G1Affine::generator();
  vk.beta_g2 = bls12_381::G2Affine::generator();
  vk.ic.assign(6, bls12_381::G1Affine::generator());
  util::ByteWriter w;
  groth16::write_verifying_key(vk, w);
  const std::string good = path("good.params"), cut = path("cut.params");
  std::ofstream(good, std::ios::binary).write(reinterpret_cast<const char*>(w.bytes().data()), w.bytes().size());
  std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(w.bytes().data()), 900);

  EXPECT_EQ(load_prepared_verifying_key(good).ic.size(), 6u);
  EXPECT_EQ(error_of([&] { load_prepared_verifying_key(cut); }),
            "couldn't read the verifying key of " + cut + ": failed to fill whole buffer");
  EXPECT_EQ(error_of([&] { load_prepared_verifying_key(path("none")); }),
            "couldn't open parameter file " + path("none"));
}

// The program itself: where the bytes come from, and its exit status.
using CheckProgram = TempDir;

// Runs kvolt-check; *out gets its standard output, then its standard error.
int run_check(const std::string& args, std::string* out = nullptr) {
  const auto r = kvolt::test::run_program(std::string(KVOLT_CHECK_EXE) + " " + args);
  if (out) *out = r.out + r.err;
  return r.status;
}

TEST_F(CheckProgram, ExitStatusTellsFailedFromIncomplete) {
  test::CommitmentOnlyProver prover;
  const BuiltTransaction built = alice_pays_bob(prover);
  const util::Bytes& raw = built.transaction.bytes();
  const std::string file = path("tx.bin");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(raw.data()), raw.size());

  const std::string hex_file = path("tx.hex");
  std::ofstream(hex_file) << util::to_hex(raw) << "\n";

  std::string out;
  // Proofs not checked: nothing failed, proofs skipped. Raw bytes or hex
  // text in a file read the same.
  for (const std::string& f : {file, hex_file}) {
    EXPECT_EQ(run_check("--no-proofs " + f, &out), 3) << out;
    EXPECT_NE(out.find(util::to_hex_reversed(built.transaction.txid())), std::string::npos) << out;
  }
  EXPECT_EQ(run_check("--no-proofs --hex " + util::to_hex(raw) + " --xfvk " +
                          keys::encode_extended_full_viewing_key(keys::kExtendedFullViewingKeyHrp, kBob.xfvk),
                      &out),
            3);
  EXPECT_NE(out.find("received with key 0, 30000 pebbits"), std::string::npos) << out;

  util::Bytes bad = raw;
  bad.back() ^= 1;
  EXPECT_EQ(run_check("--hex " + util::to_hex(bad), &out), 1);
  EXPECT_NE(out.find("binding signature                FAILED"), std::string::npos) << out;

  EXPECT_EQ(run_check("--hex 0400", &out), 1);
  EXPECT_NE(out.find("kvolt-check: failed to fill whole buffer"), std::string::npos) << out;
  EXPECT_EQ(run_check("--xfvk nonsense " + file, &out), 1);
  EXPECT_NE(out.find("kvolt-check: Invalid ExtendedFullViewingKey: "), std::string::npos) << out;
  // Command-line mistakes: exit 2 with the usage.
  for (const std::string& args : std::vector<std::string>{"", file + " " + file, "--hex 0g", "--db x.db",
                                                          "--id-tx 1x --db x.db", "--frob 1",
                                                          "--no-proofs --spend-params x " + file}) {
    EXPECT_EQ(run_check(args, &out), 2) << args;
    EXPECT_NE(out.find("usage: kvolt-check"), std::string::npos) << args << ": " << out;
  }
}

// Without the options, the proofs are checked with the files the build made:
// the commitment-only proofs then fail.
TEST_F(CheckProgram, ChecksWithTheBuildsParameterFilesByDefault) {
  test::CommitmentOnlyProver prover;
  const BuiltTransaction built = alice_pays_bob(prover);
  std::string out;
  EXPECT_EQ(run_check("--hex " + util::to_hex(built.transaction.bytes()), &out), 1);
  EXPECT_NE(out.find("spend 0 proof                    FAILED"), std::string::npos) << out;
  EXPECT_NE(out.find("output 1 proof                   FAILED"), std::string::npos) << out;
}

#ifdef KVOLT_HAVE_PROVER
// With the real prover and the test-network parameter files every check
// passes, and a changed proof byte fails that proof alone (and the
// signatures, whose hash covers the proofs).
TEST(ProvenTransaction, EveryCheckPassesAndAChangedProofFails) {
  const std::string spend = std::string(KVOLT_PARAMS_DIR) + "/quorvel-spend.params";
  const std::string output = std::string(KVOLT_PARAMS_DIR) + "/quorvel-output.params";
  ASSERT_TRUE(std::filesystem::exists(spend) && std::filesystem::exists(output))
      << "no parameter files in " << KVOLT_PARAMS_DIR << " (built by target kvolt_params_files)";
  prover::LocalProver prover = prover::LocalProver::load(spend, output);
  const BuiltTransaction built = alice_pays_bob(prover);
  const auto spend_vk = load_prepared_verifying_key(spend);
  const auto output_vk = load_prepared_verifying_key(output);
  CheckInputs in;
  in.spend_vk = &spend_vk;
  in.output_vk = &output_vk;
  const TransactionReport r = check_transaction(built.transaction.bytes(), in);
  EXPECT_TRUE(failed_checks(r).empty()) << format_report(r);
  EXPECT_FALSE(r.any_skipped());
  EXPECT_NE(format_report(r).find("result: OK"), std::string::npos);

  // The keys are not interchangeable: the Output key has 5 inputs, not 7.
  in.spend_vk = &output_vk;
  EXPECT_EQ(failed_checks(check_transaction(built.transaction.bytes(), in)),
            std::vector<std::string>{"spend 0 proof"});
  in.spend_vk = &spend_vk;

  // Re-sign nothing: flip a byte inside output 1's proof (C, the last 48
  // bytes of the transaction's last output) by decoding and re-encoding a
  // different valid point, so the proof still decodes but does not verify.
  transaction::TransactionData data = built.transaction.data();
  auto& proof = data.shielded_outputs[1].zkproof;
  groth16::Groth16Proof p = groth16::Groth16Proof::from_bytes(proof);
  p.c = p.a;
  proof = p.to_bytes();
  util::ByteWriter w;
  transaction::write(data, w);
  EXPECT_EQ(failed_checks(check_transaction(w.bytes(), in)),
            (std::vector<std::string>{"spend 0 authorisation signature", "output 1 proof", "binding signature"}));
}
#endif

}  // namespace
}  // namespace kvolt::check
