// Full transactions the host fetched for the wallet's received notes: compact
// blocks carry only the first 52 bytes of each note ciphertext, so a scanned
// note has no memo until its whole transaction is decrypted.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "util/bytes.hpp"

namespace kvolt::store {

// Parses raw (a version-4 transaction), computes its txid and, when the
// wallet knows that transaction, decrypts in full every output of it that
// `received_notes` holds (same transaction, same output index) with the
// incoming viewing key of the note's account. The decrypted note must be the
// stored one (diversifier, value and rcm, so also its commitment); then its
// 512-byte memo is stored where the memo is NULL, and raw in
// `transactions.raw` where that is NULL. Returns the number of memos stored.
//
// No change and no error: a transaction the wallet does not know (a tampered
// one has another txid), outputs the wallet holds no note for, notes whose
// memo is already stored. Errors (WalletError, nothing changed): the parser's
// ("failed to fill whole buffer", "trailing bytes after transaction",
// "Unknown transaction format", ...), "transaction is not in the version 4
// format", and for a stored note that does not match its output "received
// note N does not match output I of transaction T: ..." with the reason.
// All of one call runs in one "BEGIN IMMEDIATE" transaction.
std::size_t import_full_transaction(const std::string& db_data, util::ByteSpan raw);

// What a host fetches: the txids of the transactions holding received notes
// whose memo is NULL, each once, as 64 lower-case hex digits in display byte
// order (the reversed bytes, as servers and explorers name transactions),
// lowest row first. One plain query over the wallet tables, which a host can
// also run itself.
inline constexpr const char* kTransactionsWithoutMemos =
    "WITH RECURSIVE wanted(id_tx, txid) AS ( SELECT DISTINCT transactions.id_tx, transactions.txid "
    "FROM received_notes INNER JOIN transactions ON transactions.id_tx = received_notes.tx "
    "WHERE received_notes.memo IS NULL ), "
    "reversed(id_tx, txid, n, display) AS ( SELECT id_tx, txid, 0, '' FROM wanted UNION ALL "
    "SELECT id_tx, txid, n + 1, substr(hex(txid), 2 * n + 1, 2) || display FROM reversed "
    "WHERE n < length(txid) ) "
    "SELECT lower(display) FROM reversed WHERE n = length(txid) ORDER BY id_tx";

// The rows of kTransactionsWithoutMemos. Throws DatabaseError.
std::vector<std::string> transactions_without_memos(const std::string& db_data);

}  // namespace kvolt::store
