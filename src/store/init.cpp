/*
 * Creates the wallet's tables and stores their starting rows: the accounts and one checkpoint
 * block. init_data_database has to run first, because the other operations query tables it
 * creates. Both inserting operations refuse a table that already has a row, so neither can add to
 * or replace earlier data.
 */
#include "store/init.hpp"

#include "store/schema.hpp"
#include "store/schema_upgrade.hpp"
#include "store/sqlite.hpp"

namespace kvolt::store {
namespace {

// True when the table yields a row for "SELECT * FROM <table> LIMIT 1".
bool has_row(Connection& db, const char* select_one) {
  Statement stmt = db.prepare(select_one);
  Rows rows = stmt.query();
  return rows.next();
}

void require_no_accounts(Connection& db) {
  if (has_row(db, "SELECT * FROM accounts LIMIT 1")) throw WalletError("accounts table is not empty");
}

}  // namespace

void init_data_database(const std::string& path) {
  Connection db(path);
  for (const char* create : kCreateTableStatements) db.execute(create);
  upgrade_schema(db);
}

void check_accounts_table_empty(const std::string& path) {
  Connection db(path);
  require_no_accounts(db);
}

void init_accounts_table(const std::string& path, std::span<const AccountKeys> accounts,
                         const std::function<void()>& before_commit) {
  Connection db(path);
  require_no_accounts(db);
  Transaction tx(db);
  Statement insert = db.prepare("INSERT INTO accounts (account, extfvk, address) VALUES (?, ?, ?)");
  // The position in the span becomes the account number, so three entries are stored as accounts
  // 0, 1 and 2.
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    ensure(i <= UINT32_MAX, "account numbers fit in 32 bits");
    insert.execute(static_cast<std::int64_t>(i), accounts[i].extfvk, accounts[i].address);
  }
  // The default argument is an empty std::function, which tests false; calling it would throw
  // std::bad_function_call.
  if (before_commit) before_commit();
  tx.commit();
}

void init_blocks_table(const std::string& path, std::int32_t height, std::uint32_t time,
                       util::ByteSpan quorvel_tree) {
  Connection db(path);
  upgrade_schema(db);
  if (has_row(db, "SELECT * FROM blocks LIMIT 1")) {
    throw WalletError("blocks table is not empty");
  }
  // Outside an explicit transaction SQLite commits a single INSERT by itself, so the checkpoint is
  // stored whole or not at all.
  db.execute("INSERT INTO blocks (height, time, quorvel_tree) VALUES (?, ?, ?)", height, time,
             quorvel_tree);
}

}  // namespace kvolt::store
