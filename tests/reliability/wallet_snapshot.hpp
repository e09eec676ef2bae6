// A scan-basic wallet in a temporary directory, its reference scan, and
// whole-database snapshots compared row by row. Databases are read with the
// plain SQLite C API so that checks do not depend on the store layer.
#pragma once

#include <sqlite3.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/init.hpp"
#include "store/queries.hpp"
#include "store/scan_loop.hpp"
#include "support/temp_dir.hpp"
#include "support/test_support.hpp"

namespace kvolt::reliability {

inline constexpr const char* kScanBasic = "scan-basic.expected.json";

using kvolt::test::TempDir;

// Every result row of sql, columns joined by '|'. Throws on any SQLite error
// (a database that cannot be read is itself a finding).
inline std::vector<std::string> query(const std::string& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<std::string> rows;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + db_path + ": " + message);
  }
  sqlite3_busy_timeout(db, 5000);
  char* err = nullptr;
  auto collect = [](void* out, int n, char** values, char**) {
    std::string row;
    for (int i = 0; i < n; ++i) {
      if (i > 0) row += '|';
      row += values[i] ? values[i] : "NULL";
    }
    static_cast<std::vector<std::string>*>(out)->push_back(row);
    return 0;
  };
  const int rc = sqlite3_exec(db, sql.c_str(), collect, &rows, &err);
  const std::string message = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("sql failed: " + message + " in " + sql);
  return rows;
}

// Every row of the six wallet tables, each as "table:" and its quoted
// columns, in rowid order: equal dumps mean equal databases.
inline std::vector<std::string> dump(const std::string& db) {
  std::vector<std::string> all;
  for (const char* table :
       {"accounts", "blocks", "transactions", "received_notes", "quorvel_witnesses", "sent_notes"}) {
    std::string select;
    for (const auto& column : query(db, std::string("SELECT name FROM pragma_table_info('") + table + "')"))
      select += (select.empty() ? "" : " || '|' || ") + std::string("quote(") + column + ")";
    for (auto& row : query(db, "SELECT " + select + " FROM " + table + " ORDER BY rowid"))
      all.push_back(std::string(table) + ":" + row);
  }
  return all;
}

// "ok" from PRAGMA integrity_check and no foreign-key violation, else what
// SQLite reported.
inline std::string integrity(const std::string& db) {
  std::string report;
  for (const auto& row : query(db, "PRAGMA integrity_check")) report += row;
  for (const auto& row : query(db, "PRAGMA foreign_key_check")) report += " foreign key: " + row;
  return report;
}

inline std::int32_t last_height(const std::string& db) {
  return std::stoi(query(db, "SELECT MAX(height) FROM blocks").at(0));
}

// A rollback journal left behind with content: a kill hit a database
// transaction after its first write.
inline bool hot_journal(const std::string& db) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(db + "-journal", ec);
  return !ec && size > 0;
}

// The scan-basic wallet: its accounts and checkpoint in a fresh data
// database next to a private copy of the shared cache.
struct ScanBasicWallet {
  TempDir dir;
  std::string cache = dir.file("cache.db");
  std::string pristine = dir.file("pristine.db");  // initialised, never scanned

  // State after each committed height (the checkpoint's included): the whole
  // dump, and each account's (balance, verified balance).
  std::map<std::int32_t, std::vector<std::string>> snapshots;
  std::map<std::int32_t, std::vector<std::pair<std::int64_t, std::int64_t>>> balances;
  std::int32_t checkpoint = 0;
  std::int32_t tip = 0;

  ScanBasicWallet() {
    const nlohmann::json e = test::load_vector(kScanBasic);
    std::filesystem::copy_file(test::vector_path("scan-basic.cache.db"), cache);
    store::init_data_database(pristine);
    std::vector<store::AccountKeys> accounts;
    for (const auto& a : e["accounts"]) accounts.push_back({a["extfvk"], a["address"]});
    store::init_accounts_table(pristine, accounts);
    const auto& cp = e["checkpoint"];
    checkpoint = cp["height"].get<std::int32_t>();
    store::init_blocks_table(pristine, checkpoint, cp["time"].get<std::uint32_t>(),
                             test::from_hex(cp["tree"].get<std::string>()));

    // The reference: one uninterrupted scan, recorded after every block.
    const std::string reference = fresh("reference.db");
    record(reference, checkpoint);
    store::scan_cached_blocks(cache, reference, [&](std::int32_t h) { record(reference, h); });
    tip = last_height(reference);
  }

  // A new copy of the initialised wallet (any journal a killed scan left
  // next to an earlier file of that name goes too).
  std::string fresh(const std::string& name) const {
    const std::string path = dir.file(name);
    std::filesystem::remove(path + "-journal");
    std::filesystem::copy_file(pristine, path, std::filesystem::copy_options::overwrite_existing);
    return path;
  }

 private:
  void record(const std::string& db, std::int32_t h) {
    snapshots[h] = dump(db);
    for (std::uint32_t a = 0; a < 2; ++a)
      balances[h].push_back({store::get_balance(db, a), store::get_verified_balance(db, a)});
  }
};

// One wallet and reference scan shared by every test of the executable
// (children of fork leave with _exit and never destroy it).
inline const ScanBasicWallet& scan_basic() {
  static const ScanBasicWallet wallet;
  return wallet;
}

}  // namespace kvolt::reliability
