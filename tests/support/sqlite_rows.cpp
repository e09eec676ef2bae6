/*
 * Opens a new connection for each query and closes it before returning or throwing. The other two
 * functions are built on raw_sql, so they share its row format and its errors.
 */
#include "support/sqlite_rows.hpp"

#include <sqlite3.h>

#include <stdexcept>

namespace kvolt::test {

std::vector<std::string> raw_sql(const std::string& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open(db_path.c_str(), &db) != SQLITE_OK) {
    // A failed open usually still yields a handle; its message has to be copied before the handle
    // is closed.
    const std::string message = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + db_path + ": " + message);
  }
  sqlite3_busy_timeout(db, 5000);
  std::vector<std::string> rows;
  // Without captures the lambda converts to SQLite's C callback, so the row vector travels through
  // the void pointer. Returning anything but 0 would abort the query.
  auto collect = [](void* out, int n, char** values, char**) {
    std::string row;
    for (int i = 0; i < n; ++i) {
      if (i > 0) row += '|';
      row += values[i] != nullptr ? values[i] : "NULL";
    }
    static_cast<std::vector<std::string>*>(out)->push_back(row);
    return 0;
  };
  char* err = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), collect, &rows, &err);
  // Copied so that the error text and the connection can be released before the throw.
  const std::string message = err != nullptr ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("sql failed: " + message + " in " + sql);
  return rows;
}

std::string raw_value(const std::string& db_path, const std::string& sql) {
  auto rows = raw_sql(db_path, sql);
  if (rows.size() != 1)
    throw std::runtime_error("expected one row, got " + std::to_string(rows.size()) + " from " + sql);
  return rows[0];
}

std::vector<std::string> dump(const std::string& db_path) {
  std::vector<std::string> all;
  for (const char* table :
       {"accounts", "blocks", "transactions", "received_notes", "quorvel_witnesses", "sent_notes"}) {
    std::string select;
    // Columns a and b become quote(a) || '|' || quote(b). Without quote, a single NULL would turn
    // the whole concatenated row into NULL.
    for (const auto& column : raw_sql(db_path, std::string("SELECT name FROM pragma_table_info('") + table + "')"))
      select += (select.empty() ? "" : " || '|' || ") + std::string("quote(") + column + ")";
    for (auto& row : raw_sql(db_path, "SELECT " + select + " FROM " + table + " ORDER BY rowid"))
      all.push_back(std::string(table) + ":" + row);
  }
  return all;
}

}  // namespace kvolt::test
