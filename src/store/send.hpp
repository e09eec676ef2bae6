// Sending: choose the account's notes, build a proven and signed transaction
// paying `value` to a payment address, and record it (raw bytes, spent marks
// and the sent note) in one database transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "keys/address.hpp"
#include "keys/extended_key.hpp"
#include "notes/memo.hpp"
#include "primitives/random.hpp"
#include "transaction/prover.hpp"

namespace kvolt::store {

// The error of a send whose notes or anchor changed while it was proving (a
// scan recorded a spend of one of its notes, another send took one, or the
// anchor block was rolled back). Nothing of it is stored; a new send selects
// afresh.
inline constexpr const char* kSendRaced =
    "the wallet changed while the transaction was being built (a selected note was spent or its anchor block "
    "replaced); nothing was stored, please retry";

// Builds and stores the transaction; returns its `transactions` row id.
//
// Errors (WalletError, nothing stored): "Incorrect ExtendedSpendingKey for
// account N"; "Must scan blocks first"; "Amount out of range" when value plus
// the fee does not fit in 64 bits; "Insufficient balance (have S, need T
// including fee)"; the builder's and prover's errors; database and parser
// errors; kSendRaced. Everything before the final "BEGIN IMMEDIATE" leaves the
// database untouched, and a failure after it rolls back.
std::int64_t send_to_address(const std::string& db_data, std::uint32_t consensus_branch_id,
                             transaction::TxProver& prover, std::uint32_t account,
                             const keys::ExtendedSpendingKey& extsk, const keys::PaymentAddress& to,
                             std::int64_t value, const std::optional<notes::Memo>& memo,
                             primitives::RandomSource& rng = primitives::os_random());

// Test seam: hook runs in every send after the transaction is built and
// proven and before its store transaction begins (an empty function removes
// it). Production code never sets it.
void set_before_store_hook_for_testing(std::function<void()> hook);

// The creation time as stored with a sent transaction:
// YYYY-MM-DDTHH:MM:SS.nnnnnnnnnZ (UTC).
std::string format_creation_time(std::int64_t seconds, std::int64_t nanoseconds);

}  // namespace kvolt::store
