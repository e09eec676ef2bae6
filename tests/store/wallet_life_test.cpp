// A whole wallet life below the bridge: two wallets scan a chain that pays the
// first, the first sends to the second, the chain mines the stored raw
// transaction, and both rescan. Proofs are left out (the commitment-only
// prover); everything else is real.
#include <gtest/gtest.h>

#include "block_builder.hpp"
#include "chain_cache.hpp"
#include "keys/key_encoding.hpp"
#include "store/init.hpp"
#include "store/queries.hpp"
#include "store/scan_loop.hpp"
#include "store/send.hpp"
#include "store/sqlite.hpp"
#include "scanning_wallet.hpp"
#include "store_fixture.hpp"
#include "support/commitment_only_prover.hpp"
#include "support/wallet_fixtures.hpp"
#include "transaction/sighash.hpp"
#include "support/seeded_random.hpp"

namespace kvolt::store {
namespace {

using kvolt::test::Account;

using test::kCheckpoint;
using test::make_wallet;
using test::mined;
using test::pay;
using test::Wallet;

class WalletLife : public ::testing::Test {
 protected:
  void SetUp() override { chain::ChainCache(cache).init(chain::ChainTip{kCheckpoint, 1700000000, {}}); }

  void add_block(const std::vector<chain::TxPlan>& plans) {
    chain::ChainCache c(cache);
    c.add_block(c.tip().time + 75, plans, kvolt::test::random());
  }
  void add_empty_blocks(int n) {
    for (int i = 0; i < n; ++i) add_block({});
  }
  test::TempDir dir;
  std::string cache = dir.file("cache.db");
  kvolt::test::CommitmentOnlyProver prover;
};

TEST_F(WalletLife, SendMineAndRescan) {
  Wallet alice = make_wallet(dir.file("alice.db"), 11);
  Wallet bob = make_wallet(dir.file("bob.db"), 12);

  add_block({pay(alice.account, 60000)});
  add_block({pay(alice.account, 40000)});
  add_empty_blocks(10);
  scan_cached_blocks(cache, alice.db);
  scan_cached_blocks(cache, bob.db);
  EXPECT_EQ(get_balance(alice.db, 0), 100000);
  EXPECT_EQ(get_verified_balance(alice.db, 0), 100000);
  EXPECT_EQ(get_balance(bob.db, 0), 0);

  const notes::Memo memo = notes::Memo::from_bytes(util::Bytes{'l', 'u', 'n', 'c', 'h'});
  const std::int64_t id_tx = send_to_address(alice.db, transaction::kQuorvelBranchId, prover, 0, alice.account.xsk,
                                             bob.account.address, 25000, memo);
  // The 60000 note alone covers 35000: it is marked spent before mining.
  EXPECT_EQ(get_balance(alice.db, 0), 40000);
  EXPECT_EQ(get_sent_memo_as_utf8(alice.db, 1), "lunch");

  add_block({chain::TxPlan{}, mined(alice, id_tx)});
  scan_cached_blocks(cache, alice.db);
  scan_cached_blocks(cache, bob.db);

  // The wallet's own transaction row is the one the scan found mined.
  EXPECT_EQ(test::raw_sql(alice.db, "SELECT id_tx, block, tx_index FROM transactions WHERE raw IS NOT NULL"),
            std::vector<std::string>{std::to_string(id_tx) + "|513|1"});
  EXPECT_EQ(test::raw_sql(alice.db, "SELECT value, is_change, spent IS NULL FROM received_notes ORDER BY id_note"),
            (std::vector<std::string>{"60000|0|0", "40000|0|1", "25000|1|1"}));
  // The spend of the 60000 note was the wallet's own: the scan matched it, so
  // the output back to alice is change.
  EXPECT_EQ(get_balance(alice.db, 0), 100000 - 25000 - 10000);
  EXPECT_EQ(get_balance(bob.db, 0), 25000);
  // Scanning never learns memos: the received note's memo is NULL.
  EXPECT_THROW(get_received_memo_as_utf8(bob.db, 1), InternalFailure);
}

TEST_F(WalletLife, AnUnminedSpendExpiresAndTheNoteReturns) {
  Wallet alice = make_wallet(dir.file("alice.db"), 11);
  add_block({pay(alice.account, 60000)});
  add_empty_blocks(10);
  scan_cached_blocks(cache, alice.db);
  send_to_address(alice.db, transaction::kQuorvelBranchId, prover, 0, alice.account.xsk,
                  kvolt::test::account(12, 0).address, 1000, std::nullopt);
  EXPECT_EQ(get_balance(alice.db, 0), 0);
  // Target height 512, expiry 532: the note is spendable again once block 533
  // is scanned, not before.
  add_empty_blocks(21);
  scan_cached_blocks(cache, alice.db);
  EXPECT_EQ(get_balance(alice.db, 0), 0);
  add_empty_blocks(1);
  scan_cached_blocks(cache, alice.db);
  EXPECT_EQ(get_balance(alice.db, 0), 60000);
}

TEST_F(WalletLife, AMinedSpendWithoutOutputsForTheWalletStaysSpent) {
  Wallet alice = make_wallet(dir.file("alice.db"), 11);
  add_block({pay(alice.account, 35000)});
  add_empty_blocks(10);
  scan_cached_blocks(cache, alice.db);
  // Exactly value + fee: no change, a dummy output, nothing alice can decrypt.
  const std::int64_t id_tx = send_to_address(alice.db, transaction::kQuorvelBranchId, prover, 0, alice.account.xsk,
                                             kvolt::test::account(12, 0).address, 25000, std::nullopt);
  add_block({mined(alice, id_tx)});
  add_empty_blocks(30);  // well past the expiry height 532
  scan_cached_blocks(cache, alice.db);
  EXPECT_EQ(test::raw_sql(alice.db, "SELECT block FROM transactions WHERE id_tx = " + std::to_string(id_tx)),
            std::vector<std::string>{"512"});
  EXPECT_EQ(get_balance(alice.db, 0), 0);
}

}  // namespace
}  // namespace kvolt::store
