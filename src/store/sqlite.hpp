// A small RAII layer over the SQLite C API: Connection, Statement, Rows and
// Transaction.
//
// Every failure of SQLite becomes a DatabaseError (a WalletError) whose message
// is SQLite's own description. Parameters are always positional ("?") and
// bound through one helper; no SQL text is ever built from a value. A
// statement is reset and its bindings cleared whenever its Rows ends, on every
// path, so a prepared statement can be reused safely.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "util/bytes.hpp"
#include "util/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace kvolt::store {

// SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX.
inline constexpr int kOpenFlags = 0x8046;
inline constexpr int kBusyTimeoutMs = 5000;

// Message of the error raised when a query that must yield a row yields none.
inline constexpr const char* kNoRows = "query returned no rows";

// An error reported by SQLite (or by this layer about a result's shape).
// code() is SQLite's primary or extended result code, or 0 for errors of this
// layer (no rows, wrong column type).
class DatabaseError : public WalletError {
 public:
  DatabaseError(const std::string& message, int code) : WalletError(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// A value for one positional parameter: NULL, INTEGER, TEXT or BLOB.
using Param = std::variant<std::nullptr_t, std::int64_t, std::string_view, util::ByteSpan>;

// Integers bind as 64-bit INTEGER. Unsigned 64-bit values are refused at
// compile time because they may not fit; callers convert them explicitly.
template <class T>
  requires std::integral<T> && (!std::same_as<T, bool>) && (sizeof(T) < 8 || std::signed_integral<T>)
Param param(T v) { return static_cast<std::int64_t>(v); }
inline Param param(bool v) { return static_cast<std::int64_t>(v ? 1 : 0); }
inline Param param(std::nullptr_t) { return nullptr; }
inline Param param(std::string_view v) { return v; }
inline Param param(const std::string& v) { return std::string_view(v); }
inline Param param(const char* v) { return std::string_view(v); }
inline Param param(util::ByteSpan v) { return v; }
inline Param param(const util::Bytes& v) { return util::ByteSpan(v); }
inline Param param(const Param& v) { return v; }  // a value chosen at run time (e.g. NULL or a BLOB)
template <std::size_t N>
Param param(const std::array<std::uint8_t, N>& v) { return util::ByteSpan(v); }

class Statement;

// The cursor of one execution of a statement. Created by Statement::query with
// its parameters bound; resets the statement and clears its bindings when it
// ends. Column indices are 0-based. Accessors require the cursor to be on a
// row (next() returned true) and throw DatabaseError when the column does not
// hold the requested type.
class Rows {
 public:
  Rows(const Rows&) = delete;
  Rows& operator=(const Rows&) = delete;
  Rows(Rows&& other) noexcept
      : stmt_(std::exchange(other.stmt_, nullptr)), injected_(other.injected_) {}
  Rows& operator=(Rows&&) = delete;
  ~Rows();

  // Steps to the next row: true when one is available, false at the end.
  // Throws DatabaseError on any SQLite failure.
  bool next();

  bool is_null(int col) const;
  std::int64_t get_int64(int col) const;               // INTEGER only
  std::optional<std::int64_t> get_optional_int64(int col) const;  // NULL or INTEGER
  std::string get_text(int col) const;                 // TEXT holding valid UTF-8
  util::Bytes get_blob(int col) const;                 // BLOB (possibly empty)

 private:
  friend class Statement;
  explicit Rows(Statement* stmt) : stmt_(stmt) {}
  void check_type(int col, int expected, const char* expected_name) const;

  Statement* stmt_;
  int injected_ = 0;  // result code the test seam imposes on the first step
};

// One prepared statement. Owned by the caller; must not outlive its
// Connection. At most one Rows may be active on it at a time.
class Statement {
 public:
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept
      : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), sql_(std::move(other.sql_)) {}
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  // Binds args to parameters 1..n and returns the cursor of this execution.
  // Only on a named statement: the cursor must not outlive it.
  // The number of args must equal the statement's parameter count.
  template <class... Args>
  Rows query(const Args&... args) & {
    const Param params[] = {param(args)..., nullptr};
    return start(params, sizeof...(Args), true);
  }

  // Runs the statement to completion with args bound. Returns the number of
  // rows changed (sqlite3_changes), which is meaningful for INSERT, UPDATE and
  // DELETE only. Rows it yields are ignored.
  template <class... Args>
  int execute(const Args&... args) {
    const Param params[] = {param(args)..., nullptr};
    return run(params, sizeof...(Args));
  }

  // The same with the values in a list (as many as the statement's
  // parameters), for statements whose parameter count is chosen at run time.
  int execute_params(std::span<const Param> params) { return run(params.data(), params.size()); }

  const std::string& sql() const { return sql_; }

 private:
  friend class Connection;
  friend class Rows;
  Statement(sqlite3* db, sqlite3_stmt* stmt, std::string sql)
      : db_(db), stmt_(stmt), sql_(std::move(sql)) {}
  // With copy, SQLite keeps its own copies of TEXT and BLOB values.
  Rows start(const Param* params, std::size_t count, bool copy);
  int run(const Param* params, std::size_t count);
  void finish() noexcept;  // reset + clear bindings

  sqlite3* db_;
  sqlite3_stmt* stmt_;
  std::string sql_;
  bool active_ = false;
};

// One open database connection, closed when destroyed.
class Connection {
 public:
  // Opens path with kOpenFlags (the file is created when missing), sets the
  // busy time-out to kBusyTimeoutMs and turns foreign-key enforcement on.
  // Throws DatabaseError with SQLite's message on failure, and WalletError
  // for a path holding a NUL byte (which SQLite would silently cut short) or
  // an empty path (which SQLite would open as a temporary database) or a
  // name SQLite opens in memory (":memory:", "file::memory:", "mode=memory").
  explicit Connection(const std::string& path);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Connection& operator=(Connection&&) = delete;
  ~Connection();

  // Prepares exactly one statement; throws DatabaseError on failure.
  Statement prepare(std::string_view sql);

  // Prepares sql, runs it to completion with args bound, and finalises it.
  // Returns what Statement::execute returns.
  template <class... Args>
  int execute(std::string_view sql, const Args&... args) {
    return prepare(sql).execute(args...);
  }

  std::int64_t last_insert_rowid() const;
  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_;
};

// "BEGIN IMMEDIATE" on construction, "COMMIT" on commit(); when destroyed
// without a successful commit it executes "ROLLBACK" (errors ignored), so an
// exception between the two leaves nothing of the transaction behind.
class Transaction {
 public:
  explicit Transaction(Connection& db);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  // Throws DatabaseError if COMMIT fails; the transaction is then rolled back
  // when this object is destroyed.
  void commit();

 private:
  Connection& db_;
  bool open_ = true;
};

// Test seam. While armed, the execution number `after`+1, `after`+2, ... of
// any statement whose SQL text equals sql fails at its first step with SQLite
// result code `code` and SQLite's standard text for that code, exactly as if
// SQLite had reported it. Counting starts when armed. Process-wide and
// thread-safe; production code never arms it.
void fail_statement_for_testing(std::string sql, int code, int after = 0);
void clear_statement_failure_for_testing();

}  // namespace kvolt::store
