/*
 * Fetches the raw bytes of one transaction by its id_tx, reporting a missing row and a null column
 * as different errors.
 */
#include "stored_transaction.hpp"

#include "database_file.hpp"
#include "store/sqlite.hpp"
#include "util/error.hpp"

namespace kvolt::check {

util::Bytes read_stored_transaction(const std::string& path, std::int64_t id_tx) {
  // Has to come before the connection, so that a wrong path is reported before SQLite sees it.
  tools::require_database(path);
  store::Connection db(path);
  store::Statement stmt = db.prepare("SELECT raw FROM transactions WHERE id_tx = ?");
  store::Rows rows = stmt.query(id_tx);
  if (!rows.next()) throw WalletError("no transaction with id_tx " + std::to_string(id_tx));
  if (rows.is_null(0)) {
    throw WalletError("transaction " + std::to_string(id_tx) +
                      " has no raw bytes (only transactions this wallet sent have them)");
  }
  return rows.get_blob(0);
}

}  // namespace kvolt::check
