// A scan-basic wallet in a temporary directory, its reference scan, and
// whole-database snapshots compared row by row. Databases are read with the
// plain SQLite C API so that checks do not depend on the store layer.
#pragma once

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
#include "support/sqlite_rows.hpp"
#include "support/temp_dir.hpp"
#include "support/test_support.hpp"

namespace kvolt::reliability {

inline constexpr const char* kScanBasic = "scan-basic.expected.json";

using kvolt::test::TempDir;

using kvolt::test::dump;
using kvolt::test::raw_sql;

// "ok" from PRAGMA integrity_check and no foreign-key violation, else what
// SQLite reported.
inline std::string integrity(const std::string& db) {
  std::string report;
  for (const auto& row : raw_sql(db, "PRAGMA integrity_check")) report += row;
  for (const auto& row : raw_sql(db, "PRAGMA foreign_key_check")) report += " foreign key: " + row;
  return report;
}

inline std::int32_t last_height(const std::string& db) {
  return std::stoi(raw_sql(db, "SELECT MAX(height) FROM blocks").at(0));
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
    store::ScanOptions each_block;  // committed on its own, so that every height is recorded
    each_block.commit_blocks = 1;
    store::scan_cached_blocks(cache, reference, [&](std::int32_t h) { record(reference, h); }, each_block);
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
