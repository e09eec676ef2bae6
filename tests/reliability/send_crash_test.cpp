// Sends killed with SIGKILL at random points: the wallet holds the whole send
// (the raw transaction, the spent marks of exactly its spends and its sent
// note) or nothing of it, and the database stays intact.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <thread>

#include "keys/extended_key.hpp"
#include "kill_window.hpp"
#include "scan_process.hpp"
#include "store/send.hpp"
#include "support/commitment_only_prover.hpp"
#include "support/wallet_fixtures.hpp"
#include "transaction/serialize.hpp"
#include "transaction/sighash.hpp"
#include "util/hex.hpp"
#include "wallet_snapshot.hpp"
#include "support/seeded_random.hpp"

namespace kvolt::reliability {
namespace {

using Clock = std::chrono::steady_clock;

// The scan-basic accounts come from the seed 00 01 ... 1f.
keys::ExtendedSpendingKey account_zero_key() {
  util::Bytes seed(32);
  for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i);
  return keys::account_spending_key(seed, 0);
}

std::int64_t count(const std::string& db, const std::string& sql) { return std::stoll(raw_sql(db, sql).at(0)); }

TEST(CrashConsistency, KilledSendsStoreAllOrNothing) {
  const ScanBasicWallet& w = scan_basic();
  const std::string scanned = w.fresh("send-scanned.db");
  store::scan_cached_blocks(w.cache, scanned);
  const keys::ExtendedSpendingKey key = account_zero_key();
  const keys::PaymentAddress to = kvolt::test::account(9, 0).address;
  const notes::Memo memo = notes::Memo::from_bytes(util::Bytes{'k', 'i', 'l', 'l'});
  auto send = [&](const std::string& data) {
    kvolt::test::CommitmentOnlyProver prover;
    store::send_to_address(data, transaction::kQuorvelBranchId, prover, 0, key, to, 12345, memo);
  };

  const std::string timing = w.dir.file("send-timing.db");
  std::filesystem::copy_file(scanned, timing, std::filesystem::copy_options::overwrite_existing);
  const auto t0 = Clock::now();
  send(timing);
  const auto full = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();

  const std::uint64_t seed = kvolt::test::run_seed();  // KVOLT_TEST_SEED replays the kill points
  std::mt19937_64 rng = kvolt::test::seeded_engine(1);
  // Kills land from a child's start to past its end, so that some land in
  // its store transaction and some sends complete.
  KillWindow window(full);
  std::size_t kills = 0, stored = 0, mid_store = 0;
  const std::string data = w.dir.file("send-crash.db");
  for (std::size_t round = 0; round < std::max<std::size_t>(64, 4 * test::iterations()); ++round) {
    const ScanOutcome o = run_killed_once(scanned, data, window, rng, send);
    if (o.killed) {
      ++kills;
      if (hot_journal(data)) ++mid_store;
    }
    else ASSERT_EQ(o.exit_code, 0) << o.message << " (seed " << seed << ")";

    ASSERT_EQ(integrity(data), "ok") << "seed " << seed;
    const std::int64_t sent = count(data, "SELECT COUNT(*) FROM sent_notes");
    const std::int64_t raw = count(data, "SELECT COUNT(*) FROM transactions WHERE raw IS NOT NULL");
    const std::int64_t spent = count(data, "SELECT COUNT(*) FROM received_notes WHERE spent IN "
                                           "(SELECT id_tx FROM transactions WHERE raw IS NOT NULL)");
    if (raw == 0) {
      EXPECT_EQ(sent, 0) << "seed " << seed;
      EXPECT_EQ(spent, 0) << "seed " << seed;
      EXPECT_EQ(raw_sql(data, "SELECT COUNT(*) FROM received_notes WHERE spent IS NOT NULL"),
                raw_sql(scanned, "SELECT COUNT(*) FROM received_notes WHERE spent IS NOT NULL"));
    } else {
      ++stored;
      ASSERT_EQ(raw, 1) << "seed " << seed;
      EXPECT_EQ(sent, 1) << "seed " << seed;
      // Exactly the transaction's own spends are marked.
      const util::Bytes bytes = *util::from_hex(raw_sql(data, "SELECT hex(raw) FROM transactions WHERE raw IS NOT NULL").at(0));
      EXPECT_EQ(spent, static_cast<std::int64_t>(transaction::parse(bytes).shielded_spends.size())) << "seed " << seed;
    }
  }
  EXPECT_GE(kills, 8u) << "too few kills landed before the send finished";
  std::cout << "[ reliability ] " << kills << " sends killed (" << mid_store << " inside the store), " << stored << " stored whole, one send takes "
            << full / 1000 << " ms, seed " << seed << "\n";
}

}  // namespace
}  // namespace kvolt::reliability
