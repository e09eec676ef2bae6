// Account set-up behind initAccountsTable: key derivation plus the store's
// accounts-table initialisation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/bytes.hpp"

namespace kvolt::bridge {

// Derives accounts 0..count-1 from seed along m/32'/1'/a', stores each
// account's viewing key and default address (store::init_accounts_table), and
// returns the extended spending keys as Bech32 texts in account order.
// Throws the store's WalletError unchanged; nothing is written unless every
// account is stored. Requires count < 2^31 (the bridge checks the sign).
std::vector<std::string> init_accounts(const std::string& db_data, util::ByteSpan seed,
                                       std::uint32_t count);

}  // namespace kvolt::bridge
