// Read-only questions about a wallet data database. Each opens its own
// connection to path, runs one or two queries, and closes it; nothing is
// written (except that SQLite creates an empty file for a missing path).
#pragma once

#include <cstdint>
#include <string>

namespace kvolt::store {

// The account's default payment address. DatabaseError(kNoRows) when the
// account does not exist.
std::string get_address(const std::string& path, std::uint32_t account);

// Sum of the account's unspent received notes, however recent; 0 without any.
std::int64_t get_balance(const std::string& path, std::uint32_t account);

// Sum of the account's unspent notes mined at or below the anchor height.
// WalletError("Must scan blocks first") when `blocks` is empty.
std::int64_t get_verified_balance(const std::string& path, std::uint32_t account);

// Text of the memo of received note id_note: "" when the memo holds no text
// (first byte above 0xF4, or a zero-length value). DatabaseError(kNoRows) for
// a missing note, WalletError("memo is too long") for more than 512 bytes,
// WalletError with the UTF-8 checker's message for invalid text, and an
// internal failure when the memo is NULL.
std::string get_received_memo_as_utf8(const std::string& path, std::int64_t id_note);

// As get_received_memo_as_utf8, for sent note id_note.
std::string get_sent_memo_as_utf8(const std::string& path, std::int64_t id_note);

}  // namespace kvolt::store
