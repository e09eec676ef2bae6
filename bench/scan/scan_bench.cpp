// Scanning throughput: the block scanner alone, for blocks of 1 and of 50
// decoy outputs and 0, 1 or 5 accounts (0 accounts measures everything but
// trial decryption, so the difference is its share), one trial decryption on
// its own, block preparation (decoding and batched trial decryption) of one
// block and of consecutive blocks together, the whole scan loop over a cache database with and without
// tracked notes (whose witnesses every block must update, store and check),
// and the scan loop's scaling with the number of threads.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "block_builder.hpp"
#include "chain_cache.hpp"
#include "compact/block_scanner.hpp"
#include "compact/conversions.hpp"
#include "keys/diversifier_search.hpp"
#include "keys/extended_key.hpp"
#include "keys/key_encoding.hpp"
#include "notes/note_encryption.hpp"
#include "store/init.hpp"
#include "store/scan_loop.hpp"
#include "support/temp_dir.hpp"

namespace kvolt {
namespace {

const util::Bytes kSeed(32, 0x42);

std::vector<keys::ExtendedFullViewingKey> account_keys(std::size_t n) {
  std::vector<keys::ExtendedFullViewingKey> out;
  for (std::uint32_t a = 0; a < n; ++a) {
    out.push_back(keys::ExtendedFullViewingKey::from_spending_key(keys::account_spending_key(kSeed, a)));
  }
  return out;
}

// Blocks of one transaction with `outputs` decoy outputs and one random spend.
std::vector<compact::CompactBlock> decoy_blocks(std::size_t count, std::size_t outputs) {
  std::vector<compact::CompactBlock> blocks;
  notes::CommitmentTree tree;
  chain::TxPlan plan;
  plan.spends.push_back(util::Bytes(32, 0xee));
  plan.outputs.resize(outputs);
  for (std::size_t i = 0; i < count; ++i) {
    auto built = chain::build_block(static_cast<std::int32_t>(i + 1), 0, {plan}, tree, primitives::os_random());
    tree = built.tree;
    blocks.push_back(std::move(built.block));
  }
  return blocks;
}

void BM_ScanBlock(benchmark::State& state) {
  const auto outputs = static_cast<std::size_t>(state.range(0));
  const auto keys = account_keys(static_cast<std::size_t>(state.range(1)));
  const auto blocks = decoy_blocks(16, outputs);
  const std::vector<compact::TrackedNullifier> tracked = {{util::Bytes(32, 1), 0}};
  notes::CommitmentTree tree;
  std::size_t i = 0;
  for (auto _ : state) {
    auto result = compact::scan_block(blocks[i++ % blocks.size()], keys, tracked, tree, {});
    benchmark::DoNotOptimize(result);
  }
  state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["outputs/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * outputs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScanBlock)
    ->ArgNames({"outputs", "accounts"})
    ->Args({1, 0})->Args({1, 1})->Args({1, 5})
    ->Args({50, 0})->Args({50, 1})->Args({50, 5})
    ->Unit(benchmark::kMicrosecond);

// One failing trial decryption (an output of someone else), as the scanner
// runs it once per readable output and account.
void BM_TrialDecryption(benchmark::State& state) {
  const auto blocks = decoy_blocks(1, 64);
  const fields::Fs ivk = account_keys(1)[0].fvk.vk.ivk();
  struct Readable {
    jubjub::PrimeOrderPoint epk;
    fields::Fr cmu;
    util::Bytes ciphertext;
  };
  std::vector<Readable> outputs;
  for (const auto& o : blocks[0].vtx[0].outputs) outputs.push_back({compact::output_epk(o), compact::output_cmu(o), o.ciphertext});
  std::size_t i = 0;
  for (auto _ : state) {
    const Readable& r = outputs[i++ % outputs.size()];
    benchmark::DoNotOptimize(notes::try_compact_note_decryption(ivk, r.epk, r.cmu, r.ciphertext));
  }
}
BENCHMARK(BM_TrialDecryption)->Unit(benchmark::kMicrosecond);

// Block preparation from the encoded form, as the scan loop's read-ahead
// runs it: decoding, and the batched trial decryption of every output under
// every account (none is the accounts'). "per_trial" is the time per
// (output, account) pair.
void BM_PrepareBlock(benchmark::State& state) {
  const auto outputs = static_cast<std::size_t>(state.range(0));
  const auto account_count = static_cast<std::size_t>(state.range(1));
  std::vector<util::Bytes> encoded;
  for (const auto& block : decoy_blocks(4, outputs)) encoded.push_back(chain::encode_block(block));
  std::vector<fields::Fs> ivks;
  for (const auto& key : account_keys(account_count)) ivks.push_back(key.fvk.vk.ivk());
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(compact::prepare_block(encoded[i++ % encoded.size()], ivks));
  state.counters["per_trial"] = benchmark::Counter(static_cast<double>(state.iterations() * outputs * account_count),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PrepareBlock)
    ->ArgNames({"outputs", "accounts"})
    ->Args({1, 1})->Args({8, 3})->Args({50, 1})->Args({50, 5})
    ->Unit(benchmark::kMicrosecond);

// Consecutive blocks prepared together, as the read-ahead groups blocks too
// small to fill the vector lanes alone: `blocks` blocks of `outputs` decoys
// for `accounts` accounts. "per_trial" as above; compare with
// BM_PrepareBlock of the same block size.
void BM_PrepareBlocks(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto outputs = static_cast<std::size_t>(state.range(1));
  const auto account_count = static_cast<std::size_t>(state.range(2));
  std::vector<util::Bytes> encoded;
  for (const auto& block : decoy_blocks(count, outputs)) encoded.push_back(chain::encode_block(block));
  const std::vector<util::ByteSpan> spans(encoded.begin(), encoded.end());
  std::vector<fields::Fs> ivks;
  for (const auto& key : account_keys(account_count)) ivks.push_back(key.fvk.vk.ivk());
  for (auto _ : state) benchmark::DoNotOptimize(compact::prepare_blocks(spans, ivks));
  state.counters["per_trial"] =
      benchmark::Counter(static_cast<double>(state.iterations() * count * outputs * account_count),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PrepareBlocks)
    ->ArgNames({"blocks", "outputs", "accounts"})
    ->Args({32, 1, 1})->Args({11, 1, 3})->Args({8, 8, 1})->Args({3, 8, 3})
    ->Unit(benchmark::kMicrosecond);

// A cache of `blocks` blocks of one transaction with `outputs` decoys each;
// the first block also pays `notes` notes to account 0 of `accounts` (whose
// witnesses every later block must update, store and check).
struct ScanFixture {
  kvolt::test::TempDir dir;
  std::string cache = dir.file("cache.db");
  std::string data = dir.file("data.db");
  std::vector<store::AccountKeys> accounts;

  ScanFixture(int blocks, std::size_t outputs, std::size_t notes_count, std::size_t account_count) {
    std::filesystem::remove(cache);
    const auto keys = account_keys(account_count);
    for (const auto& key : keys) {
      accounts.push_back({keys::encode_extended_full_viewing_key(keys::kExtendedFullViewingKeyHrp, key),
                          keys::encode_payment_address(keys::kPaymentAddressHrp, keys::default_address(key).address)});
    }
    chain::ChainCache c(cache);
    c.init(chain::ChainTip{1000, 0, {}});
    store::Transaction tx(c.connection());
    chain::ChainTip tip = c.tip();
    for (int b = 0; b < blocks; ++b) {
      chain::TxPlan plan;
      plan.outputs.resize(outputs);
      if (b == 0) {
        chain::OutputPlan pay;
        pay.kind = chain::OutputPlan::Kind::Payment;
        pay.to = keys::default_address(keys[0]).address;
        pay.value = 1;
        plan.outputs.insert(plan.outputs.end(), notes_count, pay);
      }
      auto built = chain::build_block(tip.height + 1, 0, {plan}, tip.tree, primitives::os_random());
      tip = chain::ChainTip{tip.height + 1, 0, built.tree};
      c.append(tip, chain::encode_block(built.block));
    }
    tx.commit();
  }

  void fresh_wallet() const {
    std::filesystem::remove(data);
    store::init_data_database(data);
    store::init_accounts_table(data, accounts);
    store::init_blocks_table(data, 1000, 0, notes::CommitmentTree{}.to_bytes());
  }
};

// The scan loop over 100 cached blocks of `outputs` decoys for one account,
// after `notes` notes received in the first block: decoding, scanning,
// witness updates, anchor checks and one committed SQLite transaction per
// block (on tmpfs where available, so disk syncs are not measured).
void BM_ScanCachedBlocks(benchmark::State& state) {
  const auto outputs = static_cast<std::size_t>(state.range(0));
  const auto notes_count = static_cast<std::size_t>(state.range(1));
  constexpr int kBlocks = 100;
  const ScanFixture f(kBlocks, outputs, notes_count, 1);
  for (auto _ : state) {
    state.PauseTiming();
    f.fresh_wallet();
    state.ResumeTiming();
    store::scan_cached_blocks(f.cache, f.data);
  }
  state.counters["blocks/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kBlocks), benchmark::Counter::kIsRate);
  state.counters["outputs/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * (kBlocks * outputs + notes_count)), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScanCachedBlocks)
    ->ArgNames({"outputs", "notes"})
    ->Args({1, 0})->Args({50, 0})->Args({1, 10})->Args({50, 10})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// Scaling with threads: 60 blocks of 50 decoys (3000 outputs) for 1 and 5
// accounts, without and with 5 tracked notes, scanned with 1, 2, 4, 8 and
// all online processors (threads 0). Wall-clock time.
void BM_ScanThreads(benchmark::State& state) {
  const auto threads = static_cast<unsigned>(state.range(0));
  const auto account_count = static_cast<std::size_t>(state.range(1));
  const auto notes_count = static_cast<std::size_t>(state.range(2));
  constexpr int kBlocks = 60;
  constexpr std::size_t kOutputs = 50;
  const ScanFixture f(kBlocks, kOutputs, notes_count, account_count);
  store::ScanOptions options;
  options.threads = threads;
  for (auto _ : state) {
    state.PauseTiming();
    f.fresh_wallet();
    state.ResumeTiming();
    store::scan_cached_blocks(f.cache, f.data, {}, options);
  }
  state.counters["threads"] = threads != 0 ? threads : store::default_scan_threads();
  state.counters["outputs/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * (kBlocks * kOutputs + notes_count)), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScanThreads)
    ->ArgNames({"threads", "accounts", "notes"})
    ->ArgsProduct({{1, 2, 4, 8, 0}, {1, 5}, {0, 5}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
}  // namespace kvolt
