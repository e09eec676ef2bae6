// Temporary databases for the store tests, read and written with the plain
// SQLite C API so that checks do not depend on the layer under test.
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kvolt::store::test {

using kvolt::test::TempDir;

// Runs sql (any number of statements) and returns every result row as its
// columns joined by '|' (NULL shows as "NULL"). Fails the test on an error.
inline std::vector<std::string> raw_sql(const std::string& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<std::string> rows;
  if (sqlite3_open(db_path.c_str(), &db) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << db_path;
    sqlite3_close(db);
    return rows;
  }
  char* err = nullptr;
  auto collect = [](void* out, int n, char** values, char**) {
    std::string row;
    for (int i = 0; i < n; ++i) {
      if (i > 0) row += '|';
      row += values[i] != nullptr ? values[i] : "NULL";
    }
    static_cast<std::vector<std::string>*>(out)->push_back(row);
    return 0;
  };
  if (sqlite3_exec(db, sql.c_str(), collect, &rows, &err) != SQLITE_OK) {
    ADD_FAILURE() << "sql failed: " << (err ? err : "?") << " in " << sql;
    sqlite3_free(err);
  }
  sqlite3_close(db);
  return rows;
}

inline std::string raw_value(const std::string& db_path, const std::string& sql) {
  auto rows = raw_sql(db_path, sql);
  if (rows.size() != 1) {
    ADD_FAILURE() << "expected one row from " << sql;
    return {};
  }
  return rows[0];
}

// Every row of every wallet table, every column quoted (blobs in hex), for
// comparing whole databases.
inline std::vector<std::string> dump(const std::string& db) {
  std::vector<std::string> all;
  for (const char* table : {"accounts", "blocks", "transactions", "received_notes", "quorvel_witnesses", "sent_notes"}) {
    std::string select;
    for (const auto& column : raw_sql(db, std::string("SELECT name FROM pragma_table_info('") + table + "')")) {
      select += (select.empty() ? "" : " || '|' || ") + std::string("quote(") + column + ")";
    }
    for (auto& row : raw_sql(db, "SELECT " + select + " FROM " + table + " ORDER BY rowid")) {
      all.push_back(std::string(table) + ":" + row);
    }
  }
  return all;
}

}  // namespace kvolt::store::test
