#include "bridge/accounts.hpp"

#include "store/init.hpp"
#include "util/error.hpp"

namespace kvolt::bridge {

void not_built(const char* operation) {
  throw WalletError(std::string(operation) + " is not built yet");
}

std::vector<std::string> init_accounts(const std::string& db_data, util::ByteSpan seed,
                                       std::uint32_t count) {
  std::vector<std::string> spending_keys;
  std::vector<store::AccountKeys> viewing_keys;
  if (count > 0) not_built("account key derivation");
  store::init_accounts_table(db_data, viewing_keys);
  return spending_keys;
}

}  // namespace kvolt::bridge
