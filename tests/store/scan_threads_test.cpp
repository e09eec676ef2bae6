// A scan that prepares blocks on many threads must write exactly what a
// one-thread scan writes: every row of every table, byte for byte, also when
// it stops at a damaged block midway. Checked on the scan-basic vectors and
// on a generated chain of a few hundred blocks paying three accounts, with
// spends of their notes (some in the block that receives them).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <thread>
#include <vector>

#include "block_builder.hpp"
#include "chain_cache.hpp"
#include "keys/diversifier_search.hpp"
#include "keys/extended_key.hpp"
#include "keys/key_encoding.hpp"
#include "store/init.hpp"
#include "store/scan_loop.hpp"
#include "store/sqlite.hpp"
#include "store_fixture.hpp"
#include "support/test_support.hpp"
#include "util/error.hpp"
#include "util/hex.hpp"
#include "support/seeded_random.hpp"

namespace kvolt::store {
namespace {

using test::raw_sql;
using test::raw_value;
using test::TempDir;
using test::dump;

// What a scan left: the error text it ended with ("" on success, "internal:"
// before an internal failure's text) and the whole data database.
struct Outcome {
  std::string error;
  std::vector<std::string> rows;
};

// Scans the data database made by make_data at `data`, with `threads`.
Outcome scan_with(const std::string& cache, const std::function<void(const std::string&)>& make_data,
                  unsigned threads, const std::string& data) {
  make_data(data);
  Outcome out;
  ScanOptions options;
  options.threads = threads;
  try {
    scan_cached_blocks(cache, data, {}, options);
  } catch (const InternalFailure& e) {
    out.error = std::string("internal:") + e.what();
  } catch (const WalletError& e) {
    out.error = e.what();
  }
  out.rows = dump(data);
  return out;
}

// Runs the scan with one thread and with several; both must agree entirely.
// Returns the one-thread outcome; the many-thread database stays at `data`.
Outcome expect_same_with_any_threads(const std::string& cache, const std::function<void(const std::string&)>& make_data,
                                     const std::string& data) {
  TempDir dir;
  const Outcome one = scan_with(cache, make_data, 1, dir.file("one.db"));
  for (unsigned threads : {8u}) {
    std::filesystem::remove(data);
    const Outcome many = scan_with(cache, make_data, threads, data);
    EXPECT_EQ(many.error, one.error) << threads << " threads";
    EXPECT_EQ(many.rows.size(), one.rows.size()) << threads << " threads";
    EXPECT_TRUE(many.rows == one.rows) << threads << " threads: the data databases differ";
  }
  return one;
}

std::string max_height(const Outcome& o) {
  std::string top;
  for (const auto& row : o.rows) {
    if (row.rfind("blocks:", 0) == 0) top = row.substr(7, row.find('|') - 7);
  }
  return top;
}

// Ways to damage the cache row at one height; each stops the scan there.
struct Damage {
  const char* name;
  std::string sql;       // %H is the height
  std::string message;   // exact text, or a prefix ending in '*'
};

std::string with_height(std::string sql, int height) {
  for (std::size_t at; (at = sql.find("%H")) != std::string::npos;) sql.replace(at, 2, std::to_string(height));
  return sql;
}

void expect_message(const std::string& actual, const std::string& expected) {
  if (!expected.empty() && expected.back() == '*') {
    EXPECT_EQ(actual.substr(0, expected.size() - 1), expected.substr(0, expected.size() - 1));
  } else {
    EXPECT_EQ(actual, expected);
  }
}

const std::vector<Damage>& damages() {
  static const std::vector<Damage> d = {
      {"truncated block", "UPDATE compactblocks SET data = x'32' WHERE height = %H",
       "failed to decode protobuf message: truncated message"},
      {"data not a blob", "UPDATE compactblocks SET data = NULL WHERE height = %H", "internal:*"},
      {"height gap", "DELETE FROM compactblocks WHERE height = %H", "Expected height of next CompactBlock to be %H*"},
  };
  return d;
}

// Applies each damage at `height` to a copy of the cache and checks that
// every thread count stops at the same place with the same rows.
void check_damages(const std::string& cache, const std::function<void(const std::string&)>& make_data, int height) {
  for (const Damage& d : damages()) {
    SCOPED_TRACE(d.name);
    TempDir dir;
    const std::string damaged = dir.file("cache.db");
    std::filesystem::copy_file(cache, damaged);
    raw_sql(damaged, with_height(d.sql, height));
    const Outcome one = expect_same_with_any_threads(damaged, make_data, dir.file("data.db"));
    expect_message(one.error, with_height(d.message, height));
    EXPECT_EQ(max_height(one), std::to_string(height - 1));
  }
}

TEST(ScanThreads, ScanBasicIsTheSameOnEveryThreadCount) {
  const nlohmann::json expected = kvolt::test::load_vector("scan-basic.expected.json");
  TempDir dir;
  const std::string cache = dir.file("cache.db");
  std::filesystem::copy_file(kvolt::test::vector_path("scan-basic.cache.db"), cache);
  const auto make_data = [&](const std::string& data) {
    init_data_database(data);
    std::vector<AccountKeys> accounts;
    for (const auto& a : expected["accounts"]) accounts.push_back({a["extfvk"], a["address"]});
    init_accounts_table(data, accounts);
    const auto& cp = expected["checkpoint"];
    init_blocks_table(data, cp["height"].get<std::int32_t>(), cp["time"].get<std::uint32_t>(),
                      kvolt::test::from_hex(cp["tree"].get<std::string>()));
  };
  const Outcome whole = expect_same_with_any_threads(cache, make_data, dir.file("data.db"));
  EXPECT_EQ(whole.error, "");
  EXPECT_EQ(max_height(whole), "1030");
  // 1012 mines a spend of a note found earlier.
  check_damages(cache, make_data, 1012);
}

// Three accounts of one seed, the third holding the first one's key again:
// an output both can decrypt belongs to the first in account order.
struct GeneratedChain {
  TempDir dir;
  std::string cache = dir.file("cache.db");
  std::vector<keys::ExtendedFullViewingKey> keys;
  std::vector<AccountKeys> stored;
  static constexpr int kStart = 5000;
  static constexpr int kBlocks = 200;

  GeneratedChain() {
    const std::vector<std::uint8_t> seed(32, 0x33);
    for (std::uint32_t a = 0; a < 2; ++a) {
      keys.push_back(keys::ExtendedFullViewingKey::from_spending_key(keys::account_spending_key(seed, a)));
    }
    keys.push_back(keys[0]);
    for (const auto& k : keys) {
      stored.push_back({keys::encode_extended_full_viewing_key(keys::kExtendedFullViewingKeyHrp, k),
                        keys::encode_payment_address(keys::kPaymentAddressHrp, keys::default_address(k).address)});
    }
    chain::ChainCache c(cache);
    c.init(chain::ChainTip{kStart, 1700000000, {}});
    Transaction tx(c.connection());
    chain::ChainTip tip = c.tip();
    primitives::RandomSource& rng = kvolt::test::random();
    std::vector<util::Bytes> unspent;  // nullifiers of notes paid so far
    for (int b = 0; b < kBlocks; ++b) {
      std::vector<chain::TxPlan> plans(2);
      plans[0].outputs.resize(4);
      plans[1].outputs.resize(2);
      plans[1].spends.push_back(util::Bytes(32, static_cast<std::uint8_t>(b)));
      if (b % 7 == 3) {
        plans[0].outputs.insert(plans[0].outputs.begin() + 2, pay(b % 2, 1000 + b));
        plans[1].outputs.push_back(of_kind(chain::OutputPlan::Kind::BadEpk));
        plans[1].outputs.push_back(pay(1, 7));
      }
      if (b % 11 == 5 && !unspent.empty()) {
        // Spend the oldest note, paying change back to both accounts.
        plans[1].spends.push_back(unspent.front());
        unspent.erase(unspent.begin());
        plans[1].outputs.push_back(pay(0, 1));
        plans[1].outputs.push_back(pay(1, 2));
      }
      auto built = chain::build_block(tip.height + 1, tip.time + 75, plans, tip.tree, rng);
      std::vector<util::Bytes> found;
      for (const auto& r : built.outputs) {
        if (r.kind != chain::OutputPlan::Kind::Payment || !r.position) continue;
        const std::size_t account = r.made.to == keys::default_address(keys[1]).address ? 1 : 0;
        const auto nf = r.made.note.nf(keys[account].fvk.vk, *r.position);
        found.emplace_back(nf.begin(), nf.end());
      }
      if (b % 13 == 4 && !found.empty()) {
        // A spend of a note paid in this very block: not recognised, as the
        // nullifier is tracked only after the block.
        built.block.vtx[1].spends.push_back(compact::CompactSpend{found.front()});
      }
      unspent.insert(unspent.end(), found.begin(), found.end());
      tip = chain::ChainTip{tip.height + 1, tip.time + 75, built.tree};
      c.append(tip, chain::encode_block(built.block));
    }
    tx.commit();
  }

  chain::OutputPlan pay(std::size_t account, std::uint64_t value) const {
    chain::OutputPlan p;
    p.kind = chain::OutputPlan::Kind::Payment;
    p.to = keys::default_address(keys[account]).address;
    p.value = value;
    return p;
  }
  static chain::OutputPlan of_kind(chain::OutputPlan::Kind kind) {
    chain::OutputPlan p;
    p.kind = kind;
    return p;
  }

  void make_data(const std::string& data) const {
    init_data_database(data);
    init_accounts_table(data, stored);
    init_blocks_table(data, kStart, 1700000000, notes::CommitmentTree{}.to_bytes());
  }
};

// Made once for the tests below; removed at exit.
const GeneratedChain& generated() {
  static const GeneratedChain chain;
  return chain;
}

TEST(ScanThreads, GeneratedChainIsTheSameOnEveryThreadCount) {
  const GeneratedChain& g = generated();
  const auto make_data = [&](const std::string& data) { g.make_data(data); };
  TempDir dir;
  const std::string data = dir.file("data.db");
  const Outcome whole = expect_same_with_any_threads(g.cache, make_data, data);
  EXPECT_EQ(whole.error, "");
  EXPECT_EQ(max_height(whole), std::to_string(GeneratedChain::kStart + GeneratedChain::kBlocks));

  // The chain exercises what the comparison is about: notes of both key
  // holders (none of the duplicate third account), spends, witnesses.
  EXPECT_EQ(raw_value(data, "SELECT group_concat(account) FROM (SELECT DISTINCT account FROM received_notes ORDER BY account)"),
            "0,1");
  EXPECT_NE(raw_value(data, "SELECT COUNT(*) FROM received_notes WHERE spent IS NOT NULL"), "0");
  EXPECT_NE(raw_value(data, "SELECT COUNT(*) FROM received_notes WHERE is_change = 1"), "0");
  EXPECT_EQ(raw_value(data, "SELECT COUNT(DISTINCT note) = (SELECT COUNT(*) FROM received_notes) FROM quorvel_witnesses "
                            "WHERE block = " + std::to_string(GeneratedChain::kStart + GeneratedChain::kBlocks)),
            "1");
}

// A scan paused twice and resumed (each call prunes from its own start)
// ends with the rows of one uninterrupted scan, and only the most recent
// 101 heights of witnesses.
TEST(ScanThreads, ResumedScansEndWithTheRowsOfOneScan) {
  const GeneratedChain& g = generated();
  TempDir dir;
  const std::string whole = dir.file("whole.db"), pieces = dir.file("pieces.db");
  g.make_data(whole);
  ScanOptions one;
  one.threads = 1;
  scan_cached_blocks(g.cache, whole, {}, one);
  g.make_data(pieces);
  // A batch commits before its blocks are reported: one block a batch makes
  // each pause land exactly at its height.
  ScanOptions many = test::each_block_committed();
  many.threads = 6;
  struct Pause {};
  for (int stop : {GeneratedChain::kStart + 60, GeneratedChain::kStart + 170}) {
    try {
      scan_cached_blocks(g.cache, pieces, [&](std::int32_t h) { if (h == stop) throw Pause{}; }, many);
      ADD_FAILURE() << "no pause at " << stop;
    } catch (const Pause&) {
    }
  }
  scan_cached_blocks(g.cache, pieces, {}, many);
  EXPECT_TRUE(dump(pieces) == dump(whole));
  const int top = GeneratedChain::kStart + GeneratedChain::kBlocks;
  EXPECT_EQ(raw_value(whole, "SELECT MIN(block) || '|' || COUNT(DISTINCT block) FROM quorvel_witnesses"),
            std::to_string(top - 100) + "|101");
}

// A batch's COMMIT waits for the disk while the next batch is scanned. When
// it fails, the scan reports that failure (not something met later), writes
// nothing after it, reports progress only for the batches before it, and a
// later scan ends with the rows of one uninterrupted scan.
TEST(ScanThreads, AFailedCommitLosesOnlyItsBatch) {
  const GeneratedChain& g = generated();
  TempDir dir;
  const std::string whole = dir.file("whole.db");
  g.make_data(whole);
  ScanOptions plain;
  plain.threads = 1;
  scan_cached_blocks(g.cache, whole, {}, plain);
  for (unsigned threads : {1u, 6u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const std::string data = dir.file("data-" + std::to_string(threads) + ".db");
    g.make_data(data);
    ScanOptions options;
    options.threads = threads;
    options.commit_blocks = 10;
    options.commit_interval = std::chrono::hours(1);
    std::vector<std::int32_t> reported;
    const ScanProgress progress = [&](std::int32_t h) { reported.push_back(h); };
    {
      const test::StatementFailure failure("COMMIT", SQLITE_FULL, 3);  // the fourth batch's commit fails
      EXPECT_EQ(test::error_of([&] { scan_cached_blocks(g.cache, data, progress, options); }), "database or disk is full");
    }
    const int top = GeneratedChain::kStart + 30;
    EXPECT_EQ(raw_value(data, "SELECT MAX(height) FROM blocks"), std::to_string(top));
    EXPECT_EQ(raw_value(data, "SELECT MAX(block) FROM quorvel_witnesses"), std::to_string(top));
    ASSERT_EQ(reported.size(), 30u);
    EXPECT_EQ(reported.front(), GeneratedChain::kStart + 1);
    EXPECT_EQ(reported.back(), top);
    scan_cached_blocks(g.cache, data, {}, options);
    EXPECT_TRUE(dump(data) == dump(whole));
  }
}

TEST(ScanThreads, ThreadCountFromTheEnvironment) {
  unsetenv("KVOLT_SCAN_THREADS");
  const unsigned processors = default_scan_threads();
  EXPECT_GE(processors, 1u);
  const std::vector<std::pair<const char*, unsigned>> cases = {
      {"3", 3}, {"1", 1}, {"0", processors}, {"-2", processors}, {"4x", processors}, {"", processors}};
  for (const auto& [text, expected] : cases) {
    setenv("KVOLT_SCAN_THREADS", text, 1);
    EXPECT_EQ(default_scan_threads(), expected) << "'" << text << "'";
  }
  unsetenv("KVOLT_SCAN_THREADS");
}

TEST(ScanThreads, DamagedBlockMidwayStopsEveryThreadCountAtTheSameRow) {
  const GeneratedChain& g = generated();
  check_damages(g.cache, [&](const std::string& data) { g.make_data(data); }, GeneratedChain::kStart + 121);
}

// A transaction of `outputs` empty outputs and two spends that are not
// nullifiers, encoded as one more entry of a block's transactions: appended
// to a block's encoding, it is a last transaction that can never concern the
// wallet.
std::string irrelevant_tx_hex(std::size_t outputs) {
  util::Bytes body = {0x22, 0x00, 0x22, 0x03, 0x0a, 0x01, 0x00};  // an empty spend, a spend of a 1-byte nf
  for (std::size_t i = 0; i < outputs; ++i) body.insert(body.end(), {0x2a, 0x00});
  util::Bytes tx = {0x32};
  for (std::size_t n = body.size(); ; n >>= 7) {
    tx.push_back(static_cast<std::uint8_t>(n >= 0x80 ? (n & 0x7f) | 0x80 : n));
    if (n < 0x80) break;
  }
  tx.insert(tx.end(), body.begin(), body.end());
  return util::to_hex(tx);
}

// Rows padded with outputs that can never be read (far more of them than
// readable ones, some rows far larger than the others) scan to the rows the
// unpadded cache gives, on every thread count.
TEST(ScanThreads, RowsOfUnreadableOutputsScanAsWithoutThem) {
  const GeneratedChain& g = generated();
  const auto make_data = [&](const std::string& data) { g.make_data(data); };
  TempDir dir;
  const Outcome plain = scan_with(g.cache, make_data, 1, dir.file("plain.db"));
  ASSERT_EQ(plain.error, "");
  const std::string cache = dir.file("padded.db");
  std::filesystem::copy_file(g.cache, cache);
  raw_sql(cache, "UPDATE compactblocks SET data = CAST(data || x'" + irrelevant_tx_hex(20000) + "' AS BLOB)");
  raw_sql(cache, "UPDATE compactblocks SET data = CAST(data || x'" + irrelevant_tx_hex(500000) + "' AS BLOB) WHERE height % 50 = 7");
  const Outcome padded = expect_same_with_any_threads(cache, make_data, dir.file("data.db"));
  EXPECT_EQ(padded.error, "");
  EXPECT_TRUE(padded.rows == plain.rows) << "padding changed the scan";
}

// Counts the failure hook's runs (the "thread ... failed at" log records)
// while it lives.
struct LoggedFailures {
  std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
  LoggedFailures() {
    set_failure_hook([count = count](const std::string&, const std::source_location&) { ++*count; });
  }
  ~LoggedFailures() { set_failure_hook({}); }
};

// A short ciphertext is found while preparing ahead, but fails the scan only
// when its block is reached; the blocks before it are committed.
TEST(ScanThreads, FailedTrialDecryptionAheadIsReportedAtItsBlock) {
  const GeneratedChain& g = generated();
  TempDir dir;
  const std::string cache = dir.file("cache.db");
  std::filesystem::copy_file(g.cache, cache);
  const int height = GeneratedChain::kStart + 140;
  compact::CompactBlock block;
  {
    Connection c(cache);
    Statement select = c.prepare("SELECT data FROM compactblocks WHERE height = ?");
    Rows rows = select.query(height);
    ASSERT_TRUE(rows.next());
    block = compact::decode_compact_block(rows.get_blob(0));
  }
  ASSERT_GE(block.vtx[0].outputs.size(), 2u);
  block.vtx[0].outputs[1].ciphertext.resize(51);
  const util::Bytes encoded = chain::encode_block(block);
  {
    Connection c(cache);
    Statement update = c.prepare("UPDATE compactblocks SET data = ? WHERE height = ?");
    update.execute(encoded, height);
  }
  LoggedFailures logged;
  const Outcome one =
      expect_same_with_any_threads(cache, [&](const std::string& data) { g.make_data(data); }, dir.file("data.db"));
  EXPECT_EQ(one.error.rfind("internal:", 0), 0u) << one.error;
  EXPECT_EQ(max_height(one), std::to_string(height - 1));
  EXPECT_EQ(logged.count->load(), 2) << "once for each of the two scans";

  // Behind a block that fails to decode, the short ciphertext is never reached.
  raw_sql(cache, with_height(damages()[0].sql, height - 30));
  const Outcome earlier =
      expect_same_with_any_threads(cache, [&](const std::string& data) { g.make_data(data); }, dir.file("data2.db"));
  EXPECT_EQ(max_height(earlier), std::to_string(height - 31));
  EXPECT_EQ(logged.count->load(), 2);
}

// An internal failure met while reading or preparing ahead (a row that is not
// a blob, a short ciphertext) is logged once when the scan reaches its block,
// and not at all when the scan stops earlier for another reason.
TEST(ScanThreads, FailuresFoundAheadAreLoggedOnlyWhenReached) {
  const GeneratedChain& g = generated();
  const int bad = GeneratedChain::kStart + 121;
  struct Case {
    const char* name;
    std::string damage;  // at `bad`
    bool earlier_stop;   // a truncated block 20 rows below it
  };
  const std::vector<Case> cases = {
      {"row not a blob", "UPDATE compactblocks SET data = NULL WHERE height = %H", false},
      {"row not a blob, behind a decode error", "UPDATE compactblocks SET data = NULL WHERE height = %H", true},
  };
  for (const Case& c : cases) {
    for (unsigned threads : {1u, 8u}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
      TempDir dir;
      const std::string cache = dir.file("cache.db"), data = dir.file("data.db");
      std::filesystem::copy_file(g.cache, cache);
      raw_sql(cache, with_height(c.damage, bad));
      if (c.earlier_stop) raw_sql(cache, with_height(damages()[0].sql, bad - 20));
      LoggedFailures logged;
      const Outcome o = scan_with(cache, [&](const std::string& d) { g.make_data(d); }, threads, data);
      EXPECT_EQ(max_height(o), std::to_string(c.earlier_stop ? bad - 21 : bad - 1));
      EXPECT_EQ(o.error.rfind("internal:", 0) == 0, !c.earlier_stop) << o.error;
      EXPECT_EQ(logged.count->load(), c.earlier_stop ? 0 : 1);
    }
  }
}

// While a scan runs, another connection that wants to write (a send's store
// step, initBlocksTable) gets the write lock within a short busy time-out:
// the scan holds it for one batch at a time, never for the whole scan.
TEST(ScanThreads, AnotherWriterGetsTheLockWhileAScanRuns) {
  const GeneratedChain& g = generated();
  TempDir dir;
  const std::string data = dir.file("data.db");
  g.make_data(data);
  ScanOptions options;
  options.threads = 1;
  options.commit_interval = std::chrono::milliseconds(10);
  std::atomic<bool> done = false;
  std::thread scan([&] {
    scan_cached_blocks(g.cache, data, {}, options);
    done = true;
  });
  int during_scan = 0, refused = 0;
  {
    Connection writer(data);
    sqlite3_busy_timeout(writer.handle(), 100);
    while (!done) {
      try {
        Transaction tx(writer);
        if (!done) ++during_scan;
      } catch (const DatabaseError&) {
        ++refused;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  scan.join();
  EXPECT_EQ(refused, 0);
  EXPECT_GT(during_scan, 0) << "the scan ended before the writer tried";
  EXPECT_EQ(raw_value(data, "SELECT MAX(height) FROM blocks"),
            std::to_string(GeneratedChain::kStart + GeneratedChain::kBlocks));
}

}  // namespace
}  // namespace kvolt::store
