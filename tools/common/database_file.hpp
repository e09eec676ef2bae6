// Opening a database that must already exist.
#pragma once

#include <string>

namespace kvolt::tools {

// Throws WalletError("no database at PATH") unless path names a regular
// file. Commands that only read call it first, so that a mistyped path is
// reported instead of SQLite creating an empty database there.
void require_database(const std::string& path);

}  // namespace kvolt::tools
