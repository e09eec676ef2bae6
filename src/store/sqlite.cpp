#include "store/sqlite.hpp"

#include <sqlite3.h>

#include <mutex>

#include "notes/memo.hpp"

namespace kvolt::store {
namespace {

[[noreturn]] void throw_db(sqlite3* db, int code) {
  // sqlite3_errmsg describes the most recent failure on db; without a handle
  // (open ran out of memory) only the code's standard text is available.
  const char* msg = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  throw DatabaseError(msg, db != nullptr ? sqlite3_extended_errcode(db) : code);
}

struct StatementFailure {
  std::mutex mutex;
  bool armed = false;
  std::string sql;
  int code = 0;
  int remaining_successes = 0;
};

StatementFailure& statement_failure() {
  static StatementFailure f;
  return f;
}

// Returns the result code the seam imposes on this execution of sql, or
// SQLITE_OK to run it normally.
int injected_failure(const std::string& sql) {
  auto& f = statement_failure();
  std::lock_guard lock(f.mutex);
  if (!f.armed || f.sql != sql) return SQLITE_OK;
  if (f.remaining_successes > 0) {
    --f.remaining_successes;
    return SQLITE_OK;
  }
  return f.code;
}

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    default: return "NULL";
  }
}

// The one bind helper: binds p to parameter index (1-based). With copy, TEXT
// and BLOB values are copied by SQLite (SQLITE_TRANSIENT), so the caller's
// buffers need not outlive the cursor; without, SQLite reads them where they
// are (SQLITE_STATIC), which is safe only while they outlive the execution.
int bind_param(sqlite3_stmt* stmt, int index, const Param& p, bool copy) {
  const sqlite3_destructor_type keep = copy ? SQLITE_TRANSIENT : SQLITE_STATIC;
  if (std::holds_alternative<std::nullptr_t>(p)) return sqlite3_bind_null(stmt, index);
  if (const auto* i = std::get_if<std::int64_t>(&p)) return sqlite3_bind_int64(stmt, index, *i);
  if (const auto* s = std::get_if<std::string_view>(&p)) {
    return sqlite3_bind_text64(stmt, index, s->data(), s->size(), keep, SQLITE_UTF8);
  }
  const auto& b = std::get<util::ByteSpan>(p);
  // A null data pointer would bind NULL instead of a zero-length BLOB.
  static const std::uint8_t empty = 0;
  return sqlite3_bind_blob64(stmt, index, b.empty() ? &empty : b.data(), b.size(), keep);
}

// SQLite resolves URI names itself, so its resolved file name is what tells
// whether a connection has a file at all: the name is empty for an in-memory
// or temporary database (":memory:", "file::memory:", "file:x?mode=memory",
// "file:"), which would hold nothing once the call returns. (A FIFO or other
// special file is refused by SQLite's own open with an I/O error, so no path
// can block.)
void check_names_a_file(sqlite3* db) {
  const char* file = sqlite3_db_filename(db, "main");
  if (file == nullptr || *file == '\0') throw WalletError("database path names an in-memory database");
}

}  // namespace

// --- Rows ---------------------------------------------------------------

Rows::~Rows() {
  if (stmt_ != nullptr) stmt_->finish();
}

bool Rows::next() {
  ensure(stmt_ != nullptr, "Rows::next on a finished cursor");
  if (injected_ != SQLITE_OK) {
    int code = std::exchange(injected_, SQLITE_OK);
    throw DatabaseError(sqlite3_errstr(code), code);
  }
  int rc = sqlite3_step(stmt_->stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw_db(stmt_->db_, rc);
}

void Rows::check_type(int col, int expected, const char* expected_name) const {
  ensure(stmt_ != nullptr, "column read on a finished cursor");
  ensure(col >= 0 && col < sqlite3_column_count(stmt_->stmt_), "column index in range");
  int type = sqlite3_column_type(stmt_->stmt_, col);
  if (type != expected) {
    const char* name = sqlite3_column_name(stmt_->stmt_, col);
    throw DatabaseError(std::string("column ") + (name ? name : "?") + " holds " + type_name(type) +
                            ", expected " + expected_name,
                        0);
  }
}

bool Rows::is_null(int col) const {
  ensure(stmt_ != nullptr, "column read on a finished cursor");
  ensure(col >= 0 && col < sqlite3_column_count(stmt_->stmt_), "column index in range");
  return sqlite3_column_type(stmt_->stmt_, col) == SQLITE_NULL;
}

std::int64_t Rows::get_int64(int col) const {
  check_type(col, SQLITE_INTEGER, "INTEGER");
  return sqlite3_column_int64(stmt_->stmt_, col);
}

std::optional<std::int64_t> Rows::get_optional_int64(int col) const {
  if (is_null(col)) return std::nullopt;
  return get_int64(col);
}

std::string Rows::get_text(int col) const {
  check_type(col, SQLITE_TEXT, "TEXT");
  const auto* p = sqlite3_column_text(stmt_->stmt_, col);
  int n = sqlite3_column_bytes(stmt_->stmt_, col);
  std::string text(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
  notes::check_utf8(util::ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  return text;
}

util::Bytes Rows::get_blob(int col) const {
  check_type(col, SQLITE_BLOB, "BLOB");
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_->stmt_, col));
  int n = sqlite3_column_bytes(stmt_->stmt_, col);
  if (n == 0) return {};
  return util::Bytes(p, p + n);
}

// --- Statement ----------------------------------------------------------

Statement::~Statement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

void Statement::finish() noexcept {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  active_ = false;
}

Rows Statement::start(const Param* params, std::size_t count, bool copy) {
  ensure(stmt_ != nullptr, "query on a moved-from statement");
  ensure(!active_, "statement already has an active cursor");
  ensure(static_cast<int>(count) == sqlite3_bind_parameter_count(stmt_),
         "argument count equals the statement's parameter count");
  active_ = true;
  Rows rows(this);  // from here on, every exit resets and clears
  rows.injected_ = injected_failure(sql_);
  for (std::size_t i = 0; i < count; ++i) {
    if (int rc = bind_param(stmt_, static_cast<int>(i) + 1, params[i], copy); rc != SQLITE_OK) {
      throw_db(db_, rc);
    }
  }
  return rows;
}

int Statement::run(const Param* params, std::size_t count) {
  // The values outlive this call, and the bindings are cleared before it
  // returns: SQLite need not copy them.
  Rows rows = start(params, count, false);
  while (rows.next()) {
  }
  return sqlite3_changes(db_);
}

// --- Connection ---------------------------------------------------------

Connection::Connection(const std::string& path) : db_(nullptr) {
  if (path.find('\0') != std::string::npos) {
    throw WalletError("database path contains a NUL byte");
  }
  // SQLite would open a private temporary database for an empty name, so a
  // wallet "created" there would be gone when the call returns.
  if (path.empty()) throw WalletError("database path is empty");
  int rc = sqlite3_open_v2(path.c_str(), &db_, kOpenFlags, nullptr);
  if (rc != SQLITE_OK) {
    // sqlite3_open_v2 hands back a handle even on failure (unless out of
    // memory); its message must be read before it is closed.
    DatabaseError error(db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc), rc);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw error;
  }
  try {
    check_names_a_file(db_);
    if (sqlite3_busy_timeout(db_, kBusyTimeoutMs) != SQLITE_OK) throw_db(db_, SQLITE_ERROR);
    execute("PRAGMA foreign_keys = ON");
  } catch (...) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw;
  }
}

Connection::~Connection() {
  // close_v2 never fails on a valid handle; statements still alive (there
  // should be none) would only defer the close.
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

Statement Connection::prepare(std::string_view sql) {
  ensure(db_ != nullptr, "prepare on a closed connection");
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) throw_db(db_, rc);
  Statement prepared(db_, stmt, std::string(sql));
  // Exactly one statement: trailing text other than white space would be
  // silently ignored by SQLite.
  for (const char* p = tail; p != nullptr && p < sql.data() + sql.size(); ++p) {
    ensure(*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r' || *p == ';', "one SQL statement");
  }
  ensure(stmt != nullptr, "SQL text holds a statement");
  return prepared;
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

// --- Transaction --------------------------------------------------------

Transaction::Transaction(Connection& db) : db_(db) { db_.execute("BEGIN IMMEDIATE"); }

void Transaction::commit() {
  db_.execute("COMMIT");
  open_ = false;
}

Transaction::~Transaction() {
  if (!open_) return;
  // Without autocommit, a transaction is still active and must be undone; a
  // failed COMMIT may already have rolled it back itself.
  if (sqlite3_get_autocommit(db_.handle()) == 0) {
    sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

// --- test seam ----------------------------------------------------------

void fail_statement_for_testing(std::string sql, int code, int after) {
  auto& f = statement_failure();
  std::lock_guard lock(f.mutex);
  f.armed = true;
  f.sql = std::move(sql);
  f.code = code;
  f.remaining_successes = after;
}

void clear_statement_failure_for_testing() {
  auto& f = statement_failure();
  std::lock_guard lock(f.mutex);
  f.armed = false;
  f.sql.clear();
}

}  // namespace kvolt::store
