/*
 * Turns one seed into accounts 0 to count − 1. The count and the emptiness of the table are
 * checked first; then each pass of the loop derives one key and fills two parallel vectors,
 * viewing data for the store and key texts for the caller. The store takes the first and, through
 * its callback, hands out the second.
 */
#include "bridge/accounts.hpp"

#include "keys/diversifier_search.hpp"
#include "keys/extended_key.hpp"
#include "keys/key_encoding.hpp"
#include "primitives/secret.hpp"
#include "store/init.hpp"
#include "util/error.hpp"

namespace kvolt::bridge {

std::vector<std::string> init_accounts(const std::string& db_data, util::ByteSpan seed, std::uint32_t count,
                                       const std::function<void(const std::vector<std::string>&)>& hand_over) {
  if (count > kMaxAccounts) {
    throw WalletError("the number of accounts must be at most " + std::to_string(kMaxAccounts));
  }
  // Deriving takes a while per account; a table that cannot take them is
  // refused first.
  store::check_accounts_table_empty(db_data);
  std::vector<std::string> spending_keys;
  std::vector<store::AccountKeys> viewing_keys;
  spending_keys.reserve(count);
  viewing_keys.reserve(count);
  for (std::uint32_t a = 0; a < count; ++a) {
    // The holder owns the derived key; xsk only refers into it and ends with this pass.
    const primitives::Secret xsk_holder(keys::account_spending_key(seed, a));
    const keys::ExtendedSpendingKey& xsk = xsk_holder.get();
    const keys::ExtendedFullViewingKey xfvk = keys::ExtendedFullViewingKey::from_spending_key(xsk);
    viewing_keys.push_back(store::AccountKeys{
        keys::encode_extended_full_viewing_key(keys::kExtendedFullViewingKeyHrp, xfvk),
        keys::encode_payment_address(keys::kPaymentAddressHrp, keys::default_address(xfvk).address)});
    spending_keys.push_back(keys::encode_extended_spending_key(keys::kExtendedSpendingKeyHrp, xsk));
  }
  store::init_accounts_table(db_data, viewing_keys, [&] {
    // Calling an empty std::function throws std::bad_function_call, so a missing hand_over is
    // skipped.
    if (hand_over) hand_over(spending_keys);
  });
  return spending_keys;
}

}  // namespace kvolt::bridge
