/*
 * Tests the creation of the data database and the one-time loading of its accounts and checkpoint
 * block. The fixture gives each test a fresh directory, and the functions under test get the path,
 * so one call affects the next through what it stored in the file. The tables must exist before
 * either loader runs.
 */
#include "store/init.hpp"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "store/schema.hpp"
#include "store/sqlite.hpp"
#include "store/store_fixture.hpp"

namespace kvolt::store {
namespace {

using test::raw_sql;
using test::raw_value;
using test::error_of;
using test::StatementFailure;
using test::TempDir;

const std::vector<std::string> kSixTables = {"accounts",       "blocks",     "transactions",
                                             "received_notes", "quorvel_witnesses", "sent_notes"};

// Sorted by rowid, the names come out in creation order here, so comparing them with kSixTables
// checks the order as well as the set.
std::vector<std::string> tables(const std::string& path) {
  return raw_sql(path, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid");
}

class InitTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string path = dir.file("data.db");
};

TEST_F(InitTest, DataDatabaseIsRepeatable) {
  init_data_database(path);
  raw_sql(path, "INSERT INTO accounts VALUES (0, 'v', 'a')");
  init_data_database(path);
  EXPECT_EQ(tables(path), kSixTables);
  EXPECT_EQ(raw_value(path, "SELECT COUNT(*) FROM accounts"), "1");
}

TEST_F(InitTest, DataDatabaseStopsAtTheFirstFailureKeepingEarlierTables) {
  {
    // Index 2 is the third statement, so two tables exist when it fails. The failure ends with
    // this block, and the call after it has to add the missing tables.
    const StatementFailure failure(kCreateTableStatements[2], SQLITE_IOERR);
    EXPECT_EQ(error_of([&] { init_data_database(path); }), "disk I/O error");
    EXPECT_EQ(tables(path), (std::vector<std::string>{"accounts", "blocks"}));
  }
  init_data_database(path);
  EXPECT_EQ(tables(path), kSixTables);
}

TEST_F(InitTest, AccountsAreStoredInOrder) {
  init_data_database(path);
  init_accounts_table(path, {});  // empty list on an empty table: nothing stored
  EXPECT_EQ(raw_value(path, "SELECT COUNT(*) FROM accounts"), "0");
  const std::vector<AccountKeys> keys = {{"kxviewtestquorvel1x", "ktestquorvel1x"},
                                         {"kxviewtestquorvel1y", "ktestquorvel1y"},
                                         {"kxviewtestquorvel1z", "ktestquorvel1z"}};
  init_accounts_table(path, keys);
  EXPECT_EQ(raw_sql(path, "SELECT * FROM accounts ORDER BY account"),
            (std::vector<std::string>{"0|kxviewtestquorvel1x|ktestquorvel1x",
                                      "1|kxviewtestquorvel1y|ktestquorvel1y",
                                      "2|kxviewtestquorvel1z|ktestquorvel1z"}));
  EXPECT_EQ(error_of([&] { init_accounts_table(path, {}); }), "accounts table is not empty");
  EXPECT_EQ(error_of([&] { init_accounts_table(path, keys); }), "accounts table is not empty");
  EXPECT_EQ(raw_value(path, "SELECT COUNT(*) FROM accounts"), "3");
}

TEST_F(InitTest, AccountsAreAllOrNone) {
  init_data_database(path);
  const std::vector<AccountKeys> keys = {{"v0", "a0"}, {"v1", "a1"}, {"v2", "a2"}};
  for (const char* sql : {"INSERT INTO accounts (account, extfvk, address) VALUES (?, ?, ?)", "COMMIT"}) {
    SCOPED_TRACE(sql);
    // The third insert, or the commit after all three.
    const StatementFailure failure(sql, SQLITE_IOERR, std::string(sql) == "COMMIT" ? 0 : 2);
    EXPECT_EQ(error_of([&] { init_accounts_table(path, keys); }), "disk I/O error");
    // A failure at the third insert must also undo the first two. The next pass relies on this,
    // since leftover rows would bring the not-empty error instead.
    EXPECT_EQ(raw_value(path, "SELECT COUNT(*) FROM accounts"), "0");
  }
  init_accounts_table(path, keys);
  EXPECT_EQ(raw_value(path, "SELECT COUNT(*) FROM accounts"), "3");
}

TEST_F(InitTest, CheckpointIsStoredOnceAndUnchanged) {
  init_data_database(path);
  const util::Bytes tree = {0x01, 0x00, 0xff, 0x00};
  // Edge values: a negative height, the largest unsigned 32-bit time, which would read back as -1
  // if squeezed through a signed one, and a tree with zero bytes inside, which would be cut short
  // if treated as a C string.
  init_blocks_table(path, -5, UINT32_MAX, tree);
  const std::string row = "-5|4294967295|0100FF00|blob";
  const std::string query = "SELECT height, time, hex(quorvel_tree), typeof(quorvel_tree) FROM blocks";
  EXPECT_EQ(raw_value(path, query), row);
  EXPECT_EQ(error_of([&] { init_blocks_table(path, 6, 0, tree); }), "blocks table is not empty");
  EXPECT_EQ(raw_sql(path, query), std::vector<std::string>{row});
}

TEST_F(InitTest, EmptyTreeIsStoredAsAnEmptyBlob) {
  init_data_database(path);
  init_blocks_table(path, 1, 0, {});
  // An empty vector may have a null data pointer, and SQLite binds a null blob pointer as NULL.
  // The typeof column tells that apart from a blob of length 0.
  EXPECT_EQ(raw_value(path, "SELECT length(quorvel_tree), typeof(quorvel_tree) FROM blocks"), "0|blob");
}

TEST_F(InitTest, MissingTablesFailAtTheEmptinessQuery) {
  EXPECT_EQ(error_of([&] { init_accounts_table(path, {}); }), "no such table: accounts");
  EXPECT_EQ(error_of([&] { init_blocks_table(path, 1, 1, {}); }), "no such table: blocks");
  EXPECT_EQ(tables(path), std::vector<std::string>{});
}

}  // namespace
}  // namespace kvolt::store
