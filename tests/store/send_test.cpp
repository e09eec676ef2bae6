/*
 * Exercises sending from a shielded wallet against a database file: what a successful send stores,
 * which notes it picks, and what is left after a refusal or a failure. The fixture lays down
 * accounts and blocks first; a test then adds notes with receive() and spends them through send()
 * or send_error(), which share one database, prover and recipient. Results are read back with
 * plain SQL. The amounts turn on a fee of 10000, so a payment of 25000 needs notes worth 35000.
 */
#include "store/send.hpp"

#include <gtest/gtest.h>

#include "keys/key_encoding.hpp"
#include "store/init.hpp"
#include "store/sqlite.hpp"
#include "store_fixture.hpp"
#include "support/commitment_only_prover.hpp"
#include "support/test_support.hpp"
#include "support/wallet_fixtures.hpp"
#include "transaction/serialize.hpp"
#include "transaction/sighash.hpp"
#include "support/seeded_random.hpp"

namespace kvolt::store {
namespace {

using kvolt::test::Account;
using kvolt::test::CommitmentOnlyProver;

// A wallet of two accounts of one seed with blocks 100..120 (so the target
// height is 121 and the anchor height 111) and notes of account 0 whose
// witnesses are stored at the anchor height.
class SendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    init_data_database(db);
    accounts = {kvolt::test::account(5, 0), kvolt::test::account(5, 1)};
    std::vector<AccountKeys> stored;
    for (const Account& a : accounts)
      stored.push_back({keys::encode_extended_full_viewing_key(keys::kExtendedFullViewingKeyHrp, a.xfvk),
                        keys::encode_payment_address(keys::kPaymentAddressHrp, a.address)});
    init_accounts_table(db, stored);
    Connection c(db);
    // The last height, 120, fixes the heights the tests count on: the target is 120 + 1 = 121 and
    // the anchor 121 - 10 = 111. Moving it would leave the witnesses, stored at 111, off the
    // anchor.
    for (int h = 100; h <= 120; ++h) c.execute("INSERT INTO blocks (height, time, quorvel_tree) VALUES (?, 0, X'00')", h);
  }

  // Notes of account 0, the i-th mined at mined[i] (105 by default).
  void receive(const std::vector<std::uint64_t>& values, const std::vector<int>& mined = {}) {
    Connection c(db);
    const keys::ViewingKey vk = accounts[0].xfvk.fvk.vk;
    std::vector<kvolt::test::OwnedNote> owned = kvolt::test::notes_for(accounts[0], values);
    for (std::size_t i = 0; i < owned.size(); ++i) {
      const auto& o = owned[i];
      std::array<std::uint8_t, 32> txid;
      kvolt::test::random().fill(txid);
      c.execute("INSERT INTO transactions (txid, block, tx_index) VALUES (?, ?, 0)", txid,
                i < mined.size() ? mined[i] : 105);
      // Read before the next insert, which replaces the connection's last row id; further down the
      // same call yields the note's id instead.
      const std::int64_t tx = c.last_insert_rowid();
      c.execute(
          "INSERT INTO received_notes (tx, output_index, account, diversifier, value, rcm, nf, is_change) "
          "VALUES (?, 0, 0, ?, ?, ?, ?, 0)",
          tx, accounts[0].address.diversifier.bytes, static_cast<std::int64_t>(o.note.value), o.note.rcm.to_bytes(),
          o.note.nf(vk, o.witness.position()));
      // The witness is filed under 111 even for a note mined later, so such a note is held back by
      // its mined height and not by a lacking witness.
      c.execute("INSERT INTO quorvel_witnesses (note, block, witness) VALUES (?, 111, ?)", c.last_insert_rowid(),
                o.witness.to_bytes());
    }
  }

  // Signs with account 0's key whatever `account` says, which lets a test name account 1 with a
  // key that doesn't belong to it. The recipient comes from another seed than the wallet's
  // accounts.
  std::int64_t send(std::int64_t value, std::uint32_t account = 0,
                    std::optional<notes::Memo> memo = notes::Memo::empty()) {
    return send_to_address(db, transaction::kQuorvelBranchId, prover, account, accounts[0].xsk,
                           kvolt::test::account(9, 0).address, value, memo);
  }

  // Exceptions other than WalletError and its subclasses pass through to the test. A send that
  // succeeds here isn't undone, so its rows stay in the database.
  std::string send_error(std::int64_t value, std::uint32_t account = 0) {
    try {
      send(value, account);
    } catch (const WalletError& e) {
      return e.what();
    }
    return "";
  }

  std::string count(const char* table) { return test::raw_sql(db, std::string("SELECT COUNT(*) FROM ") + table)[0]; }

  // Declared before db, whose initialiser calls dir.file(): members are initialised in declaration
  // order.
  test::TempDir dir;
  std::string db = dir.file("data.db");
  std::vector<Account> accounts;
  CommitmentOnlyProver prover;
};

TEST_F(SendTest, StoresTheTransactionTheSpentMarksAndTheSentNote) {
  receive({30000, 50000});
  const notes::Memo memo = notes::Memo::from_bytes(util::Bytes{'h', 'i'});
  const std::int64_t id = send(25000, 0, memo);

  // 30000 alone stays below the 35000 target, so both notes are spent.
  EXPECT_EQ(test::raw_sql(db, "SELECT COUNT(*) FROM received_notes WHERE spent = " + std::to_string(id))[0], "2");
  // The columns come back joined with '|', so the last bar separates the memo's hex from the rest.
  // Just its first four digits are compared: 'h' and 'i' are 68 and 69.
  const auto sent = test::raw_sql(db, "SELECT tx, from_account, value, hex(memo) FROM sent_notes");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].substr(0, sent[0].rfind('|')), std::to_string(id) + "|0|25000");
  EXPECT_EQ(sent[0].substr(sent[0].rfind('|') + 1, 4), "6869");

  Connection c(db);
  Statement select = c.prepare("SELECT raw, expiry_height, created, txid FROM transactions WHERE id_tx = ?");
  Rows rows = select.query(id);
  ASSERT_TRUE(rows.next());
  const transaction::TransactionData tx = transaction::parse(rows.get_blob(0));
  EXPECT_EQ(tx.shielded_spends.size(), 2u);
  // Inputs of 80000 less 25000 for the recipient leave 55000. A balance of 10000, the fee, means
  // the other 45000 went back into a shielded output as change.
  EXPECT_EQ(tx.value_balance, 10000);
  // 20 blocks past the target height: 121 + 20.
  EXPECT_EQ(tx.expiry_height, 141u);
  EXPECT_EQ(rows.get_int64(1), 141);
  const std::string created = rows.get_text(2);
  EXPECT_EQ(created.size(), 30u) << created;
  EXPECT_EQ(created.back(), 'Z');
  EXPECT_EQ(rows.get_blob(3).size(), 32u);
}

// Both notes are mined at 105, so the first one inserted counts as the oldest. Its 50000 covers
// the 35000 alone and selection stops there. Together with the test above, where 30000 comes first
// and both notes are spent, this rules out picking by size.
TEST_F(SendTest, SelectsOldestNotesUntilTheTargetIsReached) {
  receive({50000, 30000});
  send(25000);
  EXPECT_EQ(test::raw_sql(db, "SELECT value FROM received_notes WHERE spent IS NOT NULL"),
            std::vector<std::string>{"50000"});
}

// Tries both sides of the limit: 25001 + 10000 is one more than the note holds, while 25000 +
// 10000 equals it and must pass.
TEST_F(SendTest, Sufficiency) {
  receive({35000});
  EXPECT_EQ(send_error(25001), "Insufficient balance (have 35000, need 35001 including fee)");
  EXPECT_EQ(count("transactions"), "1");  // nothing stored
  EXPECT_NO_THROW(send(25000));
}

// The note mined at 115 lies above the anchor height 111, so the 20000 mined at 105 is the whole
// spendable balance, although the two together would cover 35000.
TEST_F(SendTest, NotesAboveTheAnchorAreNotSpendable) {
  receive({20000, 50000}, {105, 115});
  EXPECT_EQ(send_error(25000), "Insufficient balance (have 20000, need 35000 including fee)");
}

TEST_F(SendTest, Errors) {
  receive({50000});
  EXPECT_EQ(send_error(1, 1), "Incorrect ExtendedSpendingKey for account 1");
  // Adding the fee to this amount would overflow a signed 64-bit integer, so it has to be refused
  // by its range.
  EXPECT_EQ(send_error(INT64_MAX), "Amount out of range");
  EXPECT_EQ(send_error(-1), "Can't send a negative amount");
  // pk_d the identity: the output would open with public data alone, and no
  // key could spend it.
  keys::PaymentAddress burned = kvolt::test::account(9, 0).address;
  burned.pk_d = jubjub::PrimeOrderPoint::zero();
  EXPECT_EQ(kvolt::test::error_of([&] {
              send_to_address(db, transaction::kQuorvelBranchId, prover, 0, accounts[0].xsk, burned, 1,
                              notes::Memo::empty());
            }),
            "Invalid target address");
  EXPECT_EQ(count("sent_notes"), "0");
  // Rows that carry the ids of others go before the rows they point to. With no blocks left there
  // is no height to derive a target from, and that is reported rather than an insufficient
  // balance.
  test::raw_sql(db, "DELETE FROM quorvel_witnesses; DELETE FROM received_notes; DELETE FROM transactions; "
                    "DELETE FROM blocks");
  EXPECT_EQ(send_error(1), "Must scan blocks first");
}

TEST_F(SendTest, AFailureBeforeCommitStoresNothing) {
  receive({50000});
  {
    // The failure is matched by statement text, so this string has to equal the one the sending
    // code runs.
    const test::StatementFailure failure(
        "INSERT INTO sent_notes (tx, output_index, from_account, address, value, memo) VALUES (?, ?, ?, ?, ?, ?)",
        SQLITE_CONSTRAINT);
    EXPECT_FALSE(send_error(1000).empty());
  }
  // The one transaction left is the row receive() made for the note. The new transaction is gone,
  // and with it the spent mark checked below.
  EXPECT_EQ(count("transactions"), "1");
  EXPECT_EQ(count("sent_notes"), "0");
  EXPECT_EQ(test::raw_sql(db, "SELECT COUNT(*) FROM received_notes WHERE spent IS NOT NULL")[0], "0");
}

TEST(CreationTime, Format) {
  // Nanoseconds are padded to nine digits, so 5 becomes 000000005 and the text keeps its fixed
  // length of 30.
  EXPECT_EQ(format_creation_time(0, 5), "1970-01-01T00:00:00.000000005Z");
  EXPECT_EQ(format_creation_time(1766265600, 123456789), "2025-12-20T21:20:00.123456789Z");
}

}  // namespace
}  // namespace kvolt::store
