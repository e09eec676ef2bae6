// Rolling a wallet back to an earlier height, and the recovery from a chain
// reorganisation: the scan finds the break, the wallet rolls back to the fork,
// and a rescan of the new branch ends in exactly the database of a wallet that
// only ever scanned the new branch. Proofs are left out (the commitment-only
// prover); notes, trees and witnesses are real.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "block_builder.hpp"
#include "chain_cache.hpp"
#include "keys/key_encoding.hpp"
#include "reorganisation.hpp"
#include "store/init.hpp"
#include "store/queries.hpp"
#include "store/rollback.hpp"
#include "store/scan_loop.hpp"
#include "store/send.hpp"
#include "store/sqlite.hpp"
#include "scanning_wallet.hpp"
#include "store_fixture.hpp"
#include "support/commitment_only_prover.hpp"
#include "support/seeded_random.hpp"
#include "support/test_support.hpp"
#include "support/wallet_fixtures.hpp"
#include "transaction/sighash.hpp"
#include "util/hex.hpp"

namespace kvolt::store {
namespace {

using kvolt::test::Account;
using test::dump;
using test::raw_value;

using test::kCheckpoint;
using test::kCheckpointTime;
using test::make_wallet;
using test::mined;
using test::pay;
using test::Wallet;

std::string copy_of(const std::string& db, const std::string& to) {
  std::filesystem::copy_file(db, to, std::filesystem::copy_options::overwrite_existing);
  return to;
}

std::pair<std::int64_t, std::int64_t> balances(const Wallet& w) {
  return {get_balance(w.db, 0), get_verified_balance(w.db, 0)};
}

class Rollback : public ::testing::Test {
 protected:
  void SetUp() override {
    chain::ChainCache(cache).init(chain::ChainTip{kCheckpoint, kCheckpointTime, {}});
  }

  chain::BuiltBlock add_block(const std::vector<chain::TxPlan>& plans = {}) {
    chain::ChainCache c(cache);
    return c.add_block(c.tip().time + 75, plans, rng);
  }
  void add_blocks(int n, const std::vector<chain::TxPlan>& plans = {}) {
    for (int i = 0; i < n; ++i) add_block(plans);
  }
  std::int32_t chain_tip() { return chain::ChainCache(cache).tip().height; }

  static chain::TxPlan decoys(std::size_t n) {
    chain::TxPlan plan;
    plan.outputs.resize(n);
    return plan;
  }
  static chain::TxPlan spend_of(const util::Bytes& nf) {
    chain::TxPlan plan = decoys(1);
    plan.spends.push_back(nf);
    return plan;
  }
  std::int64_t send(const Wallet& from, std::int64_t value) {
    return send_to_address(from.db, transaction::kQuorvelBranchId, prover, 0, from.account.xsk,
                           kvolt::test::account(99, 0).address, value, std::nullopt);
  }
  static util::Bytes nf_of_note_worth(const Wallet& w, std::int64_t value) {
    return kvolt::test::from_hex(
        raw_value(w.db, "SELECT hex(nf) FROM received_notes WHERE value = " + std::to_string(value)));
  }

  test::TempDir dir;
  std::string cache = dir.file("cache.db");
  kvolt::test::SeededRandom rng{16};
  kvolt::test::CommitmentOnlyProver prover;
};

// Every kind of row a rollback touches, from one wallet life: rolled back to
// any height the wallet is byte for byte the database it was right after
// scanning that height, and scanning the same blocks again ends where it was.
TEST_F(Rollback, ReturnsTheWalletToTheStateAfterScanningThatHeight) {
  Wallet alice = make_wallet(dir.file("alice.db"), 11);
  add_block({pay(alice.account, 60000)});
  add_block({pay(alice.account, 40000)});
  add_blocks(9);
  scan_cached_blocks(cache, alice.db);
  // Target 512, anchor 502: the 60000 note alone covers 25000 + fee.
  const std::int64_t own = send(alice, 25000);

  std::map<std::int32_t, std::vector<std::string>> after;
  after[511] = dump(alice.db);
  add_block({decoys(2), mined(alice, own), pay(alice.account, 7000)});    // 512: our send mined, with change
  add_block({spend_of(nf_of_note_worth(alice, 40000)), decoys(1)});     // 513: the same keys spend elsewhere
  add_block();                                                          // 514
  add_block({pay(alice.account, 3000)});                                // 515
  scan_cached_blocks(cache, alice.db, [&](std::int32_t h) { after[h] = dump(alice.db); }, test::each_block_committed());
  ASSERT_EQ(raw_value(alice.db, "SELECT COUNT(*) FROM received_notes"), "5");
  ASSERT_EQ(balances(alice), (std::pair<std::int64_t, std::int64_t>{25000 + 7000 + 3000, 0}));

  for (std::int32_t h = 511; h <= 515; ++h) {
    SCOPED_TRACE(h);
    const std::string db = copy_of(alice.db, dir.file("rolled.db"));
    roll_back_to_height(db, h);
    EXPECT_EQ(dump(db), after.at(h));
    scan_cached_blocks(cache, db);
    EXPECT_EQ(dump(db), after.at(515));
  }
}

// A chain that mines the wallet's send after its expiry height (no valid
// chain does; a test chain may): the scan had returned the note at the block
// after expiry, and a rollback to below the mining block returns it again.
TEST_F(Rollback, ASendMinedPastItsExpiryIsExpiredAgainWhenRolledBackBelowIt) {
  Wallet alice = make_wallet(dir.file("alice.db"), 11);
  add_block({pay(alice.account, 60000)});
  add_blocks(10);
  scan_cached_blocks(cache, alice.db);
  const std::int64_t own = send(alice, 25000);  // target 512, expiry 532
  add_blocks(22);                               // 512 .. 533: the note returns at 533
  std::vector<std::string> at_533;
  add_block({mined(alice, own)});               // 534
  scan_cached_blocks(
      cache, alice.db, [&](std::int32_t h) { if (h == 533) at_533 = dump(alice.db); }, test::each_block_committed());
  ASSERT_EQ(balances(alice).first, 25000);
  roll_back_to_height(alice.db, 533);
  EXPECT_EQ(dump(alice.db), at_533);
  EXPECT_EQ(balances(alice).first, 60000);
}

// Heights a rollback cannot reach are refused and change nothing; the last
// scanned height is reachable and changes nothing either.
TEST_F(Rollback, RefusesHeightsItCannotReachAndChangesNothing) {
  const std::string unscanned = dir.file("unscanned.db");
  init_data_database(unscanned);
  EXPECT_EQ(kvolt::test::error_of([&] { roll_back_to_height(unscanned, 0); }), "Must scan blocks first");

  Wallet alice = make_wallet(dir.file("alice.db"), 11);
  add_block({pay(alice.account, 60000)});
  add_blocks(119);
  scan_cached_blocks(cache, alice.db);  // 501 .. 620: witnesses of 520 .. 620 are kept

  auto below = [](std::int32_t height, std::int32_t lowest) {
    return "cannot roll back to height " + std::to_string(height) + ": the lowest height the wallet can return to is " +
           std::to_string(lowest) + " (witnesses are kept for the last 100 blocks, and scanning starts above the "
           "checkpoint)";
  };
  auto expect_refused = [&](std::int32_t height, const std::string& message) {
    const std::vector<std::string> before = dump(alice.db);
    EXPECT_EQ(kvolt::test::error_of([&] { roll_back_to_height(alice.db, height); }), message);
    EXPECT_EQ(dump(alice.db), before) << height;
  };
  expect_refused(621, "cannot roll back to height 621: the last scanned block is 620");
  expect_refused(519, below(519, 520));
  expect_refused(-5, below(-5, 520));

  const std::vector<std::string> at_tip = dump(alice.db);
  roll_back_to_height(alice.db, 620);
  EXPECT_EQ(dump(alice.db), at_tip);

  // Back to 560 and on to 570: the window now reaches below the checkpoint,
  // but the scan to 620 pruned every witness below 520.
  chain::ChainCache(cache).drop_above(570);
  roll_back_to_height(alice.db, 560);
  scan_cached_blocks(cache, alice.db);
  expect_refused(510, "cannot roll back to height 510: the witnesses of that height were pruned by an earlier scan");
  expect_refused(499, below(499, 500));
  roll_back_to_height(alice.db, 520);
  EXPECT_EQ(raw_value(alice.db, "SELECT MIN(block) || '|' || MAX(block) FROM quorvel_witnesses"), "520|520");
  EXPECT_EQ(balances(alice), (std::pair<std::int64_t, std::int64_t>{60000, 60000}));
}

// What happens to the wallet in the blocks a reorganisation replaces.
enum class Change {
  NoteDisappears,   // a payment to the wallet is not in the new branch
  NoteMoves,        // it is mined in another block (the new branch's last)
  OwnSpendDropped,  // the wallet's send is not in the new branch: its note returns after expiry
  OwnSpendMoves,    // the wallet's send is mined again in another block
  DecoysOnly,       // the tree changes, by other wallets' outputs only
};

struct ReorgCase {
  Change change;
  std::int32_t depth;
};

std::string case_name(const ::testing::TestParamInfo<ReorgCase>& info) {
  static const char* const names[] = {"NoteDisappears", "NoteMoves", "OwnSpendDropped", "OwnSpendMoves", "DecoysOnly"};
  return std::string(names[static_cast<int>(info.param.change)]) + "Depth" + std::to_string(info.param.depth);
}

class Reorganisation : public Rollback, public ::testing::WithParamInterface<ReorgCase> {};

// The wallet scans the old branch, the cache gets the new one and a block
// more, the scan stops at that block naming the fork, the wallet rolls back
// there and scans again. It ends with exactly the rows (row ids included) of
// a copy of it taken at the fork that only ever scanned the new branch.
TEST_P(Reorganisation, RollbackAndRescanEqualAWalletThatOnlySawTheNewBranch) {
  const auto [change, depth] = GetParam();
  Wallet alice = make_wallet(dir.file("alice.db"), 11);
  add_block({pay(alice.account, 60000)});
  add_blocks(10);
  scan_cached_blocks(cache, alice.db);
  const std::int32_t fork = chain_tip();
  const bool spends = change == Change::OwnSpendDropped || change == Change::OwnSpendMoves;
  const std::int64_t own = spends ? send(alice, 25000) : 0;
  const Wallet only_new{copy_of(alice.db, dir.file("only-new.db")), alice.account};

  // The old branch: the changed transaction first in the block above the
  // fork, then a decoy transaction in every block.
  chain::TxPlan first = change == Change::DecoysOnly ? decoys(3) : spends ? mined(alice, own) : pay(alice.account, 5000);
  const chain::BuiltBlock above_fork = add_block({first, decoys(1)});
  add_blocks(depth - 1, {decoys(1)});
  scan_cached_blocks(cache, alice.db);
  const util::Bytes changed_txid = above_fork.block.vtx[0].hash;

  chain::ReorgPlan plan;
  plan.depth = depth;
  if (change == Change::NoteMoves || change == Change::OwnSpendMoves) {
    plan.moves.push_back(chain::TxMove{changed_txid, fork + depth});
  } else {
    plan.drop.push_back(changed_txid);
  }
  if (change == Change::DecoysOnly) plan.extra.push_back(decoys(2));
  {
    chain::ChainCache c(cache);
    chain::reorganise(c, plan, rng);
  }
  // Past the send's expiry height (target + 20), so that a dropped send's note returns.
  add_blocks(change == Change::OwnSpendDropped ? fork + 22 - chain_tip() : 1);

  EXPECT_EQ(kvolt::test::error_of([&] { scan_cached_blocks(cache, alice.db); }),
            "block " + std::to_string(fork + depth + 1) + " does not connect to the scanned chain; rewind to height " +
                std::to_string(fork));
  roll_back_to_height(alice.db, fork);
  scan_cached_blocks(cache, alice.db);
  scan_cached_blocks(cache, only_new.db);

  EXPECT_EQ(dump(alice.db), dump(only_new.db));
  EXPECT_EQ(balances(alice), balances(only_new));
  const std::map<Change, std::int64_t> balance = {
      {Change::NoteDisappears, 60000}, {Change::NoteMoves, 65000}, {Change::OwnSpendDropped, 60000},
      {Change::OwnSpendMoves, 25000}, {Change::DecoysOnly, 60000}};
  EXPECT_EQ(balances(alice).first, balance.at(change));
}

std::vector<ReorgCase> reorg_cases() {
  std::vector<ReorgCase> cases;
  for (Change c : {Change::NoteDisappears, Change::NoteMoves, Change::OwnSpendDropped, Change::OwnSpendMoves,
                   Change::DecoysOnly}) {
    for (std::int32_t depth : {1, 2, 10}) cases.push_back({c, depth});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Changes, Reorganisation, ::testing::ValuesIn(reorg_cases()), case_name);

}  // namespace
}  // namespace kvolt::store
