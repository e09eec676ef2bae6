// Databases made before blocks.hash existed are brought up to date on first
// write and keep every row; fresh ones are made at the current version.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "notes/commitment_tree.hpp"
#include "store/init.hpp"
#include "store/queries.hpp"
#include "store/scan_loop.hpp"
#include "store/schema.hpp"
#include "store/schema_upgrade.hpp"
#include "store/sqlite.hpp"
#include "store_fixture.hpp"
#include "support/test_support.hpp"

namespace kvolt::store {
namespace {

using test::dump;
using test::raw_sql;
using test::raw_value;
using test::TempDir;

// The schema as sqlite_master records it, and the version.
std::string schema_of(const std::string& db) {
  std::string out = raw_value(db, "PRAGMA user_version");
  for (const auto& row : raw_sql(db, "SELECT name || ':' || sql FROM sqlite_master ORDER BY name")) out += "\n" + row;
  return out;
}

// A database exactly as the six original tables make it, with a checkpoint,
// an account-less received note's transaction, and version 0.
void make_version_0(const std::string& db) {
  std::string sql;
  for (const char* create : kCreateTableStatements) sql += std::string(create) + ";";
  const std::string tree = kvolt::test::to_hex(notes::CommitmentTree{}.to_bytes());
  sql += "INSERT INTO blocks VALUES (100, 1700000000, x'" + tree + "');";
  sql += "INSERT INTO transactions (txid, created, expiry_height, raw) VALUES (x'" + std::string(64, '7') +
         "', 'then', 120, x'04');";
  raw_sql(db, sql);
}

void write_empty_blocks(const std::string& cache, int from, int to) {
  std::string sql = "CREATE TABLE compactblocks (height INTEGER PRIMARY KEY, data BLOB);";
  for (int h = from; h <= to; ++h) sql += "INSERT INTO compactblocks VALUES (" + std::to_string(h) + ", x'');";
  raw_sql(cache, sql);
}

TEST(SchemaUpgrade, OldDatabaseIsUpgradedOnFirstWriteAndKeepsItsRows) {
  TempDir dir;
  const std::string old_db = dir.file("old.db"), fresh = dir.file("fresh.db"), cache = dir.file("cache.db");
  make_version_0(old_db);
  const auto rows_before = dump(old_db);

  // Reads work on version 0 and leave it there.
  EXPECT_EQ(get_balance(old_db, 0), 0);
  EXPECT_EQ(get_verified_balance(old_db, 0), 0);
  EXPECT_EQ(raw_value(old_db, "PRAGMA user_version"), "0");

  write_empty_blocks(cache, 101, 103);
  scan_cached_blocks(cache, old_db);

  // The same schema as a fresh database's, the old rows with a NULL hash.
  init_data_database(fresh);
  EXPECT_EQ(schema_of(old_db), schema_of(fresh));
  EXPECT_EQ(raw_value(old_db, "PRAGMA user_version"), std::to_string(kSchemaVersion));
  EXPECT_EQ(raw_value(old_db, "SELECT group_concat(height || ':' || quote(hash)) FROM blocks"),
            "100:NULL,101:NULL,102:NULL,103:NULL");
  const auto rows_after = dump(old_db);
  for (const std::string& row : rows_before) {
    if (row.rfind("blocks:", 0) == 0) {
      EXPECT_EQ(rows_after[0], row + "|NULL");
    } else {
      EXPECT_NE(std::find(rows_after.begin(), rows_after.end(), row), rows_after.end()) << row;
    }
  }
}

TEST(SchemaUpgrade, IsIdempotentAndLeavesAnUninitialisedFileAlone) {
  TempDir dir;
  const std::string db = dir.file("data.db"), empty = dir.file("empty.db");
  init_data_database(db);
  const std::string once = schema_of(db);
  init_data_database(db);
  {
    Connection c(db);
    upgrade_schema(c);
  }
  EXPECT_EQ(schema_of(db), once);

  // Without tables the operation fails as it always did.
  EXPECT_EQ(kvolt::test::error_of([&] { init_blocks_table(empty, 1, 1, {}); }), "no such table: blocks");
  EXPECT_EQ(raw_value(empty, "PRAGMA user_version"), "0");
  EXPECT_EQ(raw_value(empty, "SELECT COUNT(*) FROM sqlite_master"), "0");
}

TEST(SchemaUpgrade, AFailedUpgradeLeavesVersion0Whole) {
  TempDir dir;
  const std::string db = dir.file("data.db");
  make_version_0(db);
  const std::string before = schema_of(db);
  {
    const test::StatementFailure io_error("PRAGMA user_version = 1", 10);  // SQLITE_IOERR
    Connection c(db);
    EXPECT_THROW(upgrade_schema(c), DatabaseError);
  }
  EXPECT_EQ(schema_of(db), before);  // the column was added and rolled back with it
  Connection c(db);
  upgrade_schema(c);
  EXPECT_EQ(raw_value(db, "PRAGMA user_version"), "1");
}

}  // namespace
}  // namespace kvolt::store
