// Rollbacks killed with SIGKILL at random points: the wallet is either still
// the database it was or exactly the database it was right after scanning
// the height it rolls back to, and it stays intact.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <thread>

#include "kill_window.hpp"
#include "scan_process.hpp"
#include "store/rollback.hpp"
#include "wallet_snapshot.hpp"
#include "support/seeded_random.hpp"

namespace kvolt::reliability {
namespace {

using Clock = std::chrono::steady_clock;

TEST(CrashConsistency, KilledRollbacksLeaveAllOrNothing) {
  const ScanBasicWallet& w = scan_basic();
  const std::string scanned = w.fresh("rollback-scanned.db");
  store::scan_cached_blocks(w.cache, scanned);
  ASSERT_EQ(dump(scanned), w.snapshots.at(w.tip));

  const std::string timing = w.dir.file("rollback-timing.db");
  std::filesystem::copy_file(scanned, timing, std::filesystem::copy_options::overwrite_existing);
  const auto t0 = Clock::now();
  store::roll_back_to_height(timing, w.checkpoint);
  const auto full = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();

  const std::uint64_t seed = kvolt::test::run_seed();  // KVOLT_TEST_SEED replays the kill points
  std::mt19937_64 rng = kvolt::test::seeded_engine(2);
  // Kills land from a child's start to past its end, so that some land
  // inside its transaction and some rollbacks complete.
  KillWindow window(full);
  std::uniform_int_distribution<std::int32_t> target(w.checkpoint, w.tip - 1);
  std::size_t kills = 0, mid_rollback = 0, completed = 0;
  const std::string data = w.dir.file("rollback-crash.db");
  for (std::size_t round = 0; round < std::max<std::size_t>(64, 4 * test::iterations()); ++round) {
    const std::int32_t height = target(rng);
    const ScanOutcome o =
        run_killed_once(scanned, data, window, rng, [&](const std::string& db) { store::roll_back_to_height(db, height); });
    if (o.killed) {
      ++kills;
      if (hot_journal(data)) ++mid_rollback;
    } else {
      ASSERT_EQ(o.exit_code, 0) << o.message << " (seed " << seed << ")";
    }
    ASSERT_EQ(integrity(data), "ok") << "seed " << seed;
    const std::vector<std::string> now = dump(data);
    if (now == w.snapshots.at(height)) {
      ++completed;
    } else {
      ASSERT_TRUE(o.killed) << "a rollback to " << height << " that ended did not end there (seed " << seed << ")";
      ASSERT_EQ(now, w.snapshots.at(w.tip)) << "a rollback to " << height << " killed half way (seed " << seed << ")";
    }
  }
  EXPECT_GE(kills, 8u) << "too few kills landed before the rollback finished";
  std::cout << "[ reliability ] " << kills << " rollbacks killed (" << mid_rollback << " inside the transaction), "
            << completed << " completed, one rollback takes " << full << " us, seed " << seed << "\n";
}

}  // namespace
}  // namespace kvolt::reliability
