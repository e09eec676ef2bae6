// Account set-up behind initAccountsTable: key derivation plus the store's
// accounts-table initialisation.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "util/bytes.hpp"

namespace kvolt::bridge {

// The most accounts one wallet may be created with. Each takes a key
// derivation and about 300 bytes of spending-key text handed to the host;
// a wallet uses a handful.
inline constexpr std::uint32_t kMaxAccounts = 1000;

// Derives accounts 0..count-1 from seed along m/32'/1'/a', stores each
// account's viewing key and default address (store::init_accounts_table), and
// returns the extended spending keys as Bech32 texts in account order.
//
// The spending keys exist nowhere else, so the accounts are stored only if
// they reach the caller: hand_over, when given, receives them before the
// accounts are committed, and whatever it throws rolls them back.
// Errors (WalletError, nothing written): "the number of accounts must be at
// most 1000" and "accounts table is not empty", both before any derivation;
// the store's errors unchanged.
std::vector<std::string> init_accounts(const std::string& db_data, util::ByteSpan seed, std::uint32_t count,
                                       const std::function<void(const std::vector<std::string>&)>& hand_over = {});

}  // namespace kvolt::bridge
