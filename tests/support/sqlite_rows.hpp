// Reading test databases with the plain SQLite C API, so that checks do not
// depend on the store layer they examine.
#pragma once

#include <string>
#include <vector>

namespace kvolt::test {

// Runs sql (any number of statements) on the database file and returns every
// result row as its columns joined by '|' (NULL shows as "NULL"). Waits up to
// five seconds for another connection's lock. Throws on any SQLite error, so
// a database that cannot be read fails the test.
std::vector<std::string> raw_sql(const std::string& db_path, const std::string& sql);

// The single row sql returns; throws unless there is exactly one.
std::string raw_value(const std::string& db_path, const std::string& sql);

// Every row of the six wallet tables, each as "table:" and its quoted columns
// (blobs in hex), in rowid order: equal dumps mean equal wallet databases.
std::vector<std::string> dump(const std::string& db_path);

}  // namespace kvolt::test
