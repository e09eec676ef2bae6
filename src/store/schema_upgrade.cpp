#include "store/schema_upgrade.hpp"

#include <cstdint>
#include <string>

namespace kvolt::store {
namespace {

std::int64_t user_version(Connection& db) {
  Statement stmt = db.prepare("PRAGMA user_version");
  Rows rows = stmt.query();
  return rows.next() ? rows.get_int64(0) : 0;
}

bool has_table(Connection& db, const char* table) {
  Statement stmt = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  Rows rows = stmt.query(table);
  return rows.next();
}

bool has_column(Connection& db, const char* table, const char* column) {
  Statement stmt = db.prepare("SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
  Rows rows = stmt.query(table, column);
  return rows.next();
}

}  // namespace

void upgrade_schema(Connection& db) {
  if (user_version(db) >= kSchemaVersion) return;
  Transaction tx(db);
  // Read again under the write lock: another connection may have upgraded
  // the file since the first read.
  if (user_version(db) >= kSchemaVersion || !has_table(db, "blocks")) return;
  // A column added by hand (or by an upgrade whose version write was lost)
  // is taken as it is.
  if (!has_column(db, "blocks", "hash")) db.execute("ALTER TABLE blocks ADD COLUMN hash BLOB");
  db.execute("PRAGMA user_version = " + std::to_string(kSchemaVersion));
  tx.commit();
}

}  // namespace kvolt::store
