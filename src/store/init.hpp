// The three initialisation operations of a wallet data database. Each opens
// its own connection to path and closes it before returning, on every path.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "util/bytes.hpp"

namespace kvolt::store {

// The stored texts of one account: its extended full viewing key (Bech32,
// "kxviewtestquorvel") and its default payment address (Bech32,
// "ktestquorvel"), as the key layer encodes them.
struct AccountKeys {
  std::string extfvk;
  std::string address;
};

// Creates the six tables that are missing, in order, then brings the schema
// up to date (upgrade_schema). Stops at the first failure and throws its
// DatabaseError; tables created before it stay. Running it again on a
// complete database changes nothing.
void init_data_database(const std::string& path);

// Throws WalletError("accounts table is not empty") when the accounts table
// holds a row, and DatabaseError for SQLite failures. Writes nothing.
void check_accounts_table_empty(const std::string& path);

// Stores accounts[i] as account number i, all or none, inside one
// "BEGIN IMMEDIATE" transaction. Throws WalletError("accounts table is not
// empty") before writing anything when the table already holds a row, and
// DatabaseError for any SQLite failure (nothing is stored then). An empty list
// on an empty table succeeds and stores nothing. before_commit, when given,
// runs after the inserts and before COMMIT: whatever it throws rolls the
// accounts back, so a caller that must hand results over can make storing
// depend on that.
void init_accounts_table(const std::string& path, std::span<const AccountKeys> accounts,
                         const std::function<void()>& before_commit = {});

// Stores the checkpoint block (height, time, tree bytes unchanged and
// unparsed). Throws WalletError("blocks table is not empty") before writing
// when the table already holds a row, and DatabaseError for SQLite failures.
void init_blocks_table(const std::string& path, std::int32_t height, std::uint32_t time,
                       util::ByteSpan quorvel_tree);

}  // namespace kvolt::store
