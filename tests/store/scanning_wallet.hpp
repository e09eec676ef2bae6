// A one-account wallet scanning caches that the chain-making library writes,
// for the store tests that scan real notes: the wallet, and the plans of the
// transactions that concern it.
#pragma once

#include <span>
#include <string>

#include "block_builder.hpp"
#include "keys/key_encoding.hpp"
#include "store/init.hpp"
#include "store_fixture.hpp"
#include "support/test_support.hpp"
#include "support/wallet_fixtures.hpp"

namespace kvolt::store::test {

inline constexpr std::int32_t kCheckpoint = 500;
inline constexpr std::uint32_t kCheckpointTime = 1700000000;

struct Wallet {
  std::string db;
  kvolt::test::Account account;
};

// Account 0 of the seed of 32 bytes `seed`, with a checkpoint at kCheckpoint
// and the empty tree.
inline Wallet make_wallet(const std::string& db, std::uint8_t seed) {
  Wallet w{db, kvolt::test::account(seed, 0)};
  init_data_database(db);
  AccountKeys keys{keys::encode_extended_full_viewing_key(keys::kExtendedFullViewingKeyHrp, w.account.xfvk),
                   keys::encode_payment_address(keys::kPaymentAddressHrp, w.account.address)};
  init_accounts_table(db, std::span<const AccountKeys>(&keys, 1));
  init_blocks_table(db, kCheckpoint, kCheckpointTime, util::Bytes{0, 0, 0});
  return w;
}

// A transaction with a decoy output, then one paying `to`.
inline chain::TxPlan pay(const kvolt::test::Account& to, std::uint64_t value) {
  chain::OutputPlan out;
  out.kind = chain::OutputPlan::Kind::Payment;
  out.to = to.address;
  out.value = value;
  chain::TxPlan plan;
  plan.outputs = {chain::OutputPlan{}, out};
  return plan;
}

// The wallet's stored transaction id_tx, to be mined.
inline chain::TxPlan mined(const Wallet& w, std::int64_t id_tx) {
  chain::TxPlan plan;
  plan.raw = kvolt::test::from_hex(raw_value(w.db, "SELECT hex(raw) FROM transactions WHERE id_tx = " + std::to_string(id_tx)));
  return plan;
}

}  // namespace kvolt::store::test
