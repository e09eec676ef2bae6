/*
 * Looks up an account's address, its balances and the memo of a note, with a new connection for
 * each call. Both balances go through sum_or_zero and both memo getters through memo_text, which
 * differ in the query they pass. A missing account or note row is a DatabaseError for addresses
 * and memos, while get_balance gives 0 for an account without notes.
 */
#include "store/queries.hpp"

#include "notes/memo.hpp"
#include "store/heights.hpp"
#include "store/sqlite.hpp"

namespace kvolt::store {
namespace {

// Runs a one-row aggregate SUM query and returns its value, 0 for NULL.
std::int64_t sum_or_zero(Rows rows) {
  if (!rows.next()) throw DatabaseError(kNoRows, 0);
  return rows.get_optional_int64(0).value_or(0);
}

std::string memo_text(const std::string& path, const char* select, std::int64_t id_note) {
  Connection db(path);
  Statement stmt = db.prepare(select);
  Rows rows = stmt.query(id_note);
  if (!rows.next()) throw DatabaseError(kNoRows, 0);
  // A note that exists but has no memo stored is a failure here, kept apart from a memo whose text
  // is empty.
  if (rows.is_null(0)) internal_failure("memo of note " + std::to_string(id_note) + " is NULL");
  util::Bytes bytes = rows.get_blob(0);
  // A memo that to_utf8 gives no text for also comes back as an empty string.
  return notes::Memo::from_bytes(bytes).to_utf8().value_or("");
}

}  // namespace

std::string get_address(const std::string& path, std::uint32_t account) {
  Connection db(path);
  Statement stmt = db.prepare("SELECT address FROM accounts WHERE account = ?");
  Rows rows = stmt.query(account);
  if (!rows.next()) throw DatabaseError(kNoRows, 0);
  return rows.get_text(0);
}

std::int64_t get_balance(const std::string& path, std::uint32_t account) {
  Connection db(path);
  Statement stmt =
      db.prepare("SELECT SUM(value) FROM received_notes WHERE account = ? AND spent IS NULL");
  return sum_or_zero(stmt.query(account));
}

std::int64_t get_verified_balance(const std::string& path, std::uint32_t account) {
  Connection db(path);
  // Throws when no block has been scanned, even where get_balance would return 0.
  ChainHeights heights = get_target_and_anchor_heights(db);
  // With blocks 1 to 100 scanned the anchor is 91: a note in block 91 counts and one in block 92
  // does not. A transaction whose block is NULL fails the comparison and is left out.
  Statement stmt = db.prepare(
      "SELECT SUM(value) FROM received_notes "
      "INNER JOIN transactions ON transactions.id_tx = received_notes.tx "
      "WHERE account = ? AND spent IS NULL AND transactions.block <= ?");
  return sum_or_zero(stmt.query(account, heights.anchor));
}

std::string get_received_memo_as_utf8(const std::string& path, std::int64_t id_note) {
  return memo_text(path, "SELECT memo FROM received_notes WHERE id_note = ?", id_note);
}

std::string get_sent_memo_as_utf8(const std::string& path, std::int64_t id_note) {
  return memo_text(path, "SELECT memo FROM sent_notes WHERE id_note = ?", id_note);
}

}  // namespace kvolt::store
