/*
 * Checks that a path names a regular file; the error_code overload makes filesystem errors end in
 * the same WalletError.
 */
#include "database_file.hpp"

#include <filesystem>
#include <system_error>

#include "util/error.hpp"

namespace kvolt::tools {

void require_database(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) throw WalletError("no database at " + path);
}

}  // namespace kvolt::tools
