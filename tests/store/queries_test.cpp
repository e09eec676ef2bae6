/*
 * Tests the wallet's read queries: target and anchor heights, balances, addresses and memo texts.
 * Rows are written with plain SQL instead of a scan, so a test can pick heights, values and memo
 * bytes freely. Since blocks() gives each transaction its height as id, the tx passed to note() is
 * also the height the note was mined at, and blocks() has to run before notes are put there.
 */
#include "store/queries.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

#include "store/heights.hpp"
#include "store/init.hpp"
#include "store/sqlite.hpp"
#include "store/store_fixture.hpp"

namespace kvolt::store {
namespace {

using test::raw_sql;
using test::TempDir;

using kvolt::test::error_of;
class QueriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    init_data_database(path);
    // Transaction 999999 has no block and so counts as unmined. Its id must stay clear of the
    // heights given to blocks(), which become ids in the same table.
    raw_sql(path, "INSERT INTO accounts VALUES (0, 'kxviewtestquorvel1a', 'ktestquorvel1a');"
                  "INSERT INTO accounts VALUES (1, 'kxviewtestquorvel1b', 'ktestquorvel1b');"
                  "INSERT INTO transactions (id_tx, txid) VALUES (999999, randomblob(32))");
  }

  // Blocks first..last, each with one mined transaction whose id_tx is its height.
  void blocks(int first, int last) {
    // One explicit transaction around the inserts, because SQLite would otherwise commit each of
    // them separately.
    std::string sql = "BEGIN;";
    for (int h = first; h <= last; ++h) {
      sql += "INSERT INTO blocks (height, time, quorvel_tree) VALUES (" + std::to_string(h) + ", 0, X'000000');";
      sql += "INSERT INTO transactions (id_tx, txid, block, tx_index) VALUES (" + std::to_string(h) +
             ", randomblob(32), " + std::to_string(h) + ", 0);";
    }
    raw_sql(path, sql + "COMMIT;");
  }

  // The id doubles as output_index, so notes of one transaction get different outputs. spent and
  // memo are pasted in as SQL expressions, not as values: "NULL" stores a null and "X'6869'" a
  // blob.
  void note(int id, int tx, int account, std::int64_t value, const char* spent = "NULL",
            const std::string& memo = "NULL") {
    raw_sql(path, "INSERT INTO received_notes (id_note, tx, output_index, account, diversifier, value, rcm, "
                  "nf, is_change, memo, spent) VALUES (" +
                      std::to_string(id) + ", " + std::to_string(tx) + ", " + std::to_string(id) + ", " +
                      std::to_string(account) + ", zeroblob(11), " + std::to_string(value) +
                      ", zeroblob(32), randomblob(32), 0, " + memo + ", " + spent + ")");
  }

  ChainHeights heights() {
    Connection db(path);
    return get_target_and_anchor_heights(db);
  }

  TempDir dir;
  std::string path = dir.file("data.db");
};

TEST_F(QueriesTest, TargetAndAnchorHeights) {
  // For blocks 100..200 the target is 201 and the anchor 191. For 100..105, ten below 106 is 96,
  // which is raised to 100. For 0..3 the subtraction gives -6, which must end as 0 and not wrap
  // around as an unsigned number.
  struct Case {
    int first, last;
    std::uint32_t target, anchor;
  };
  // The anchor is ten below the target, but never below the checkpoint.
  for (Case c : {Case{100, 105, 106, 100}, Case{100, 200, 201, 191}, Case{5, 5, 6, 5},
                 Case{0, 3, 4, 0}, Case{0, 20, 21, 11}}) {
    SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
    // Cases reuse heights, and heights serve as transaction ids, so rows of the previous case have
    // to go first. The unmined transaction stays.
    raw_sql(path, "DELETE FROM transactions WHERE block IS NOT NULL; DELETE FROM blocks");
    blocks(c.first, c.last);
    ChainHeights h = heights();
    EXPECT_EQ(h.target, c.target);
    EXPECT_EQ(h.anchor, c.anchor);
  }
}

TEST_F(QueriesTest, HeightsNeedScannedBlocksThatFitInThirtyTwoBits) {
  EXPECT_EQ(error_of([&] { heights(); }), "Must scan blocks first");
  EXPECT_EQ(error_of([&] { get_verified_balance(path, 0); }), "Must scan blocks first");
  raw_sql(path, "INSERT INTO blocks (height, time, quorvel_tree) VALUES (-1, 0, X'')");
  EXPECT_EQ(error_of([&] { heights(); }), "block height -1 is not an unsigned 32-bit integer");
  // This height still fits in 32 bits, but the target is one higher and would wrap to 0.
  raw_sql(path, "UPDATE blocks SET height = 4294967295");
  EXPECT_EQ(error_of([&] { heights(); }), "block height 4294967295 has no successor");
}

TEST_F(QueriesTest, BalancesCountUnspentNotesAndVerifiedOnlyUpToTheAnchor) {
  blocks(100, 200);               // anchor 191
  note(1, 191, 0, 1000);          // at the anchor: verified
  note(2, 192, 0, 200);           // one above: balance only
  note(3, 150, 0, 30, "999999");  // spent by the unmined transaction: neither
  note(4, 999999, 0, 4);          // in the unmined transaction itself: balance only
  note(5, 150, 1, 7);             // another account
  // 1000 + 200 + 4. The 30 is left out although the transaction spending it is not mined yet.
  EXPECT_EQ(get_balance(path, 0), 1204);
  EXPECT_EQ(get_verified_balance(path, 0), 1000);
  EXPECT_EQ(get_balance(path, 1), 7);
  EXPECT_EQ(get_verified_balance(path, 1), 7);
  EXPECT_EQ(get_balance(path, 9), 0);
  EXPECT_EQ(get_verified_balance(path, 9), 0);
}

TEST_F(QueriesTest, BalanceOverflowIsAnErrorNotAWrap) {
  blocks(1, 1);
  note(1, 1, 0, INT64_MAX);
  note(2, 1, 0, 1);
  // The values add up to 2^63, one more than a signed 64-bit integer holds.
  EXPECT_EQ(error_of([&] { get_balance(path, 0); }), "integer overflow");
}

TEST_F(QueriesTest, Address) {
  EXPECT_EQ(get_address(path, 1), "ktestquorvel1b");
  EXPECT_EQ(error_of([&] { get_address(path, 2); }), kNoRows);
}

TEST_F(QueriesTest, MemoTexts) {
  blocks(1, 1);
  struct Case {
    const char* memo;
    std::string text_or_error;
  };
  // The F4 case shows that padding is dropped before decoding: F4 alone is an incomplete sequence,
  // while F4 followed by a zero byte would be an invalid one. The 513 zeros are refused for their
  // length, though they would strip down to nothing.
  const Case cases[] = {
      {"CAST(X'6869' || zeroblob(510) AS BLOB)", "hi"},
      {"X'6869'", "hi"},  // shorter values are zero-padded
      {"CAST(X'F6' || zeroblob(511) AS BLOB)", ""},
      {"CAST(X'F5' || randomblob(511) AS BLOB)", ""},
      {"X'F4'", "error: incomplete utf-8 byte sequence from index 0"},
      {"X'FFFE'", ""},
      {"zeroblob(0)", ""},
      {"X'C328'", "error: invalid utf-8 sequence of 1 bytes from index 0"},
      // Only trailing zeros are dropped; inner ones are text.
      {"CAST(X'61' || zeroblob(510) || X'62' AS BLOB)", "a" + std::string(510, '\0') + "b"},
      {"zeroblob(512)", ""},
      {"zeroblob(513)", "error: memo is too long"},
      {"'hi'", "error: column memo holds TEXT, expected BLOB"},
  };
  int id = 0;
  for (const Case& c : cases) {
    ++id;
    SCOPED_TRACE(c.memo);
    note(id, 1, 0, 1, "NULL", c.memo);
    raw_sql(path, "INSERT INTO sent_notes (id_note, tx, output_index, from_account, address, value, memo) "
                  "VALUES (" + std::to_string(id) + ", 1, " + std::to_string(id) + ", 0, 'a', 1, " +
                      c.memo + ")");
    for (auto get : {get_received_memo_as_utf8, get_sent_memo_as_utf8}) {
      std::string got;
      try {
        got = get(path, id);
      } catch (const WalletError& e) {
        got = std::string("error: ") + e.what();
      }
      EXPECT_EQ(got, c.text_or_error);
    }
  }
}

TEST_F(QueriesTest, MissingAndNullMemos) {
  blocks(1, 1);
  note(1, 1, 0, 1);  // scanning never learns a received memo: NULL
  // The row exists but its memo is NULL, which is a different error from the missing row of id 2.
  EXPECT_THROW(get_received_memo_as_utf8(path, 1), InternalFailure);
  EXPECT_EQ(error_of([&] { get_received_memo_as_utf8(path, 2); }), kNoRows);
  EXPECT_EQ(error_of([&] { get_sent_memo_as_utf8(path, 1); }), kNoRows);
}

}  // namespace
}  // namespace kvolt::store
