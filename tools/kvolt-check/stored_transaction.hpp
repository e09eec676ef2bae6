// Reading a transaction the wallet stored after sending it.
#pragma once

#include <cstdint>
#include <string>

#include "util/bytes.hpp"

namespace kvolt::check {

// The `raw` bytes of row id_tx of table `transactions` in the wallet data
// database at path. The file must exist (it is never created). Throws
// WalletError "no database at <path>", "no transaction with id_tx N",
// "transaction N has no raw bytes (only transactions this wallet sent have
// them)", or the database's error.
util::Bytes read_stored_transaction(const std::string& path, std::int64_t id_tx);

}  // namespace kvolt::check
