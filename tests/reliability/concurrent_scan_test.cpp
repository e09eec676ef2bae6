// Concurrent use of one wallet: two processes scanning it at once, and
// balance reads while a scan runs. SQLite arbitrates (busy time-out 5000 ms);
// the wallet must stay intact, lose no block, and every failure must be a
// clear busy error.
#include <gtest/gtest.h>

#include <iostream>
#include <set>

#include "scan_process.hpp"
#include "util/error.hpp"
#include "wallet_snapshot.hpp"

namespace kvolt::reliability {
namespace {

bool busy_text(const std::string& message) { return message.find("database is locked") != std::string::npos; }

TEST(ConcurrentScan, TwoScannersAtOnceLeaveTheUninterruptedResult) {
  const ScanBasicWallet& w = scan_basic();
  const std::size_t rounds = std::max<std::size_t>(3, test::iterations() / 4);
  std::size_t both_succeeded = 0;
  for (std::size_t round = 0; round < rounds; ++round) {
    const std::string data = w.fresh("two-scanners.db");
    int barrier[2];
    ASSERT_EQ(pipe(barrier), 0);
    ScanProcess a(w.cache, data, barrier);
    ScanProcess b(w.cache, data, barrier);
    close(barrier[0]);
    close(barrier[1]);  // both start now
    const ScanOutcome oa = a.wait(), ob = b.wait();
    for (const ScanOutcome& o : {oa, ob}) {
      ASSERT_FALSE(o.killed);
      if (o.exit_code != 0) {
        EXPECT_TRUE(busy_text(o.message)) << "second scanner failed with: " << o.message;
      }
    }
    if (oa.exit_code == 0 && ob.exit_code == 0) ++both_succeeded;
    ASSERT_EQ(integrity(data), "ok");
    const std::int32_t h = last_height(data);
    ASSERT_EQ(dump(data), w.snapshots.at(h)) << "round " << round << " at height " << h;
    if (oa.exit_code == 0 || ob.exit_code == 0) {
      EXPECT_EQ(h, w.tip) << "a successful scan stopped short";
    }
    store::scan_cached_blocks(w.cache, data);
    ASSERT_EQ(dump(data), w.snapshots.at(w.tip));
  }
  std::cout << "[ reliability ] " << rounds << " rounds of two scanners, " << both_succeeded
            << " with both succeeding\n";
}

TEST(ConcurrentScan, BalanceReadsDuringAScanSeeWholeBlocks) {
  const ScanBasicWallet& w = scan_basic();
  std::set<std::pair<std::int64_t, std::int64_t>> possible[2];
  for (const auto& [h, per_account] : w.balances)
    for (std::size_t a = 0; a < 2; ++a) possible[a].insert(per_account[a]);

  // A scan takes a fraction of a second here, so the reads are spread over
  // several scans of fresh copies until enough of them overlapped one.
  std::size_t reads = 0, busy = 0, scans = 0;
  for (; scans < 20 && reads < 100; ++scans) {
    const std::string data = w.fresh("readers.db");
    ScanProcess scanner(w.cache, data);
    std::int32_t highest_seen = w.checkpoint;
    while (!scanner.ended()) {
      // Through the store's queries: each value is one the wallet has at
      // some committed height; a failure can only be SQLite's busy error.
      for (std::uint32_t a = 0; a < 2; ++a) {
        try {
          const std::pair<std::int64_t, std::int64_t> got{store::get_balance(data, a),
                                                          store::get_verified_balance(data, a)};
          ++reads;
          // The two reads are separate connections, so a block may commit in
          // between; each value must still be one the account has had.
          bool balance_known = false, verified_known = false;
          for (const auto& p : possible[a]) {
            balance_known |= p.first == got.first;
            verified_known |= p.second == got.second;
          }
          EXPECT_TRUE(balance_known && verified_known)
              << "account " << a << " read " << got.first << "/" << got.second << ", never a committed state";
        } catch (const WalletError& e) {
          ++busy;
          EXPECT_TRUE(busy_text(e.what())) << "balance read failed with: " << e.what();
        }
      }
      // In one read transaction: the height and the balances must be exactly
      // that height's.
      try {
        const auto rows = raw_sql(data,
                                "BEGIN; SELECT MAX(height) FROM blocks; "
                                "SELECT account, COALESCE(SUM(value), 0) FROM received_notes "
                                "WHERE spent IS NULL GROUP BY account ORDER BY account; COMMIT");
        const std::int32_t h = std::stoi(rows.at(0));
        EXPECT_GE(h, highest_seen) << "a committed block disappeared";
        highest_seen = std::max(highest_seen, h);
        for (std::size_t i = 1; i < rows.size(); ++i) {
          const auto bar = rows[i].find('|');
          const std::size_t a = std::stoul(rows[i].substr(0, bar));
          EXPECT_EQ(std::stoll(rows[i].substr(bar + 1)), w.balances.at(h).at(a).first)
              << "account " << a << " at height " << h;
        }
      } catch (const std::runtime_error& e) {
        ++busy;
        EXPECT_TRUE(busy_text(e.what())) << e.what();
      }
    }
    const ScanOutcome o = scanner.wait();
    ASSERT_EQ(o.exit_code, 0) << "scan failed while being read: " << o.message;
    ASSERT_EQ(integrity(data), "ok");
    ASSERT_EQ(dump(data), w.snapshots.at(w.tip)) << "a block went missing or changed under the readers";
  }
  EXPECT_GT(reads, 0u) << "no read overlapped a scan";
  std::cout << "[ reliability ] " << reads << " balance reads during " << scans << " scans, " << busy
            << " busy\n";
}

}  // namespace
}  // namespace kvolt::reliability
