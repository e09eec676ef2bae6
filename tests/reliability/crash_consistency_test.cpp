// Scans killed with SIGKILL at random points, many times over one cache:
// after every kill the data database passes SQLite's integrity check, holds
// exactly the rows of an uninterrupted scan up to its last block (so a block
// is there with all of its rows or not at all), and resuming ends in exactly
// the database an uninterrupted scan makes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <thread>

#include "scan_process.hpp"
#include "wallet_snapshot.hpp"
#include "support/seeded_random.hpp"

namespace kvolt::reliability {
namespace {

using Clock = std::chrono::steady_clock;

// Kills land anywhere: inside a block's writes, between the blocks of a batch
// (blocks committed together), between batches. Small batches make every
// kind frequent on this short chain; the default ones are checked too.
TEST(CrashConsistency, KilledScansKeepWholeBlocksAndResumeToTheUninterruptedResult) {
  const ScanBasicWallet& w = scan_basic();
  store::ScanOptions batches_of_4;
  batches_of_4.commit_blocks = 4;
  const std::uint64_t seed = kvolt::test::run_seed();  // KVOLT_TEST_SEED replays the kill points
  std::mt19937_64 rng = kvolt::test::seeded_engine(3);
  for (const store::ScanOptions& options : {batches_of_4, store::ScanOptions{}}) {
    SCOPED_TRACE("batches of up to " + std::to_string(options.commit_blocks) + " blocks");
    // How long one whole scan takes here; each kill comes at a uniformly random
    // moment of what is left of the scan (plus a tenth, so that some children
    // finish and the completed state is checked too).
    const auto t0 = Clock::now();
    store::scan_cached_blocks(w.cache, w.fresh("crash-timing.db"), {}, options);
    const auto full = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0);
    const std::int64_t per_block = full.count() / (w.tip - w.checkpoint);

    const std::size_t target_kills = std::max<std::size_t>(32, 2 * test::iterations());
    const auto budget = std::chrono::seconds(15);

    std::string data = w.fresh("crash.db");
    std::size_t kills = 0, in_batch = 0, completions = 0;
    const auto start = Clock::now();
    while (kills < target_kills && Clock::now() - start < budget) {
      const std::int64_t left = per_block * (w.tip - last_height(data) + 1);
      std::uniform_int_distribution<std::int64_t> delay(0, left * 11 / 10);
      ScanProcess child(w.cache, data, nullptr, options);
      std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
      child.kill_now();
      const ScanOutcome o = child.wait();
      if (o.killed) {
        ++kills;
        if (hot_journal(data)) ++in_batch;
      } else {
        ASSERT_EQ(o.exit_code, 0) << "scan failed: " << o.message << " (seed " << seed << ")";
      }
      ASSERT_EQ(integrity(data), "ok") << "after kill " << kills << " (seed " << seed << ")";
      const std::int32_t h = last_height(data);
      ASSERT_TRUE(w.snapshots.count(h)) << "height " << h;
      ASSERT_EQ(dump(data), w.snapshots.at(h))
          << "database after kill " << kills << " at height " << h << " is not the scan's state there (seed "
          << seed << ")";
      if (!o.killed) {
        ASSERT_EQ(h, w.tip);
        ++completions;
        data = w.fresh("crash.db");
      }
    }
    EXPECT_GE(kills, target_kills / 2) << "too few kills landed within the time budget";

    store::scan_cached_blocks(w.cache, data, {}, options);
    EXPECT_EQ(dump(data), w.snapshots.at(w.tip)) << "resumed scan differs from the uninterrupted one";
    std::cout << "[ reliability ] batches of up to " << options.commit_blocks << " blocks: " << kills << " kills ("
              << in_batch << " inside an uncommitted batch), " << completions << " scans completed, one scan takes "
              << full.count() / 1000 << " ms, seed " << seed << "\n";
  }
}

}  // namespace
}  // namespace kvolt::reliability
