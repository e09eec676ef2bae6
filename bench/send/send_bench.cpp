// A whole send as the host's sendToAddress runs it below the bridge: note
// selection, building with real Spend and Output proofs, signing and storing,
// for 1 and 4 spends, on all threads and on one. Each iteration spends fresh
// notes of a wallet scanned from a kvolt-chain cache. The process's peak
// resident memory is reported as the counter peak_rss_mb.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>

#include "block_builder.hpp"
#include "chain_cache.hpp"
#include "groth16/loading.hpp"
#include "keys/key_encoding.hpp"
#include "prover/local_prover.hpp"
#include "prover/parameter_digests.hpp"
#include "store/init.hpp"
#include "store/scan_loop.hpp"
#include "store/send.hpp"
#include "support/temp_dir.hpp"
#include "support/wallet_fixtures.hpp"
#include "transaction/sighash.hpp"

namespace {

using namespace kvolt;

constexpr std::int32_t kCheckpoint = 100;
constexpr int kNotes = 64;

// A wallet holding kNotes notes of `value` each, verified.
struct FundedWallet {
  kvolt::test::TempDir dir;
  std::string db;
  test::Account account = test::account(21, 0);

  explicit FundedWallet(std::uint64_t value) {
    db = dir.file("data.db");
    const std::string cache = dir.file("cache.db");
    chain::ChainCache c(cache);
    c.init(chain::ChainTip{kCheckpoint, 1700000000, {}});
    chain::TxPlan plan;
    for (int i = 0; i < kNotes; ++i) {
      chain::OutputPlan out;
      out.kind = chain::OutputPlan::Kind::Payment;
      out.to = account.address;
      out.value = value;
      plan.outputs.push_back(out);
    }
    for (int h = 0; h < 11; ++h) {
      const chain::ChainTip tip = c.tip();
      std::vector<chain::TxPlan> plans;
      if (h == 0) plans.push_back(plan);
      const auto built = chain::build_block(tip.height + 1, tip.time + 75, plans, tip.tree, primitives::os_random());
      c.append(chain::ChainTip{tip.height + 1, tip.time + 75, built.tree}, chain::encode_block(built.block));
    }
    store::init_data_database(db);
    store::AccountKeys keys{
        keys::encode_extended_full_viewing_key(keys::kExtendedFullViewingKeyHrp, account.xfvk),
        keys::encode_payment_address(keys::kPaymentAddressHrp, account.address)};
    store::init_accounts_table(db, std::span<const store::AccountKeys>(&keys, 1));
    store::init_blocks_table(db, kCheckpoint, 1700000000, util::Bytes{0, 0, 0});
    store::scan_cached_blocks(cache, db);
  }
};

const groth16::SendParameters& parameters() {
  static const groth16::SendParameters loaded = groth16::load_proving_parameters(
      KVOLT_PARAMS_DIR "/quorvel-spend.params", std::string(prover::kSpendParamsDigest),
      KVOLT_PARAMS_DIR "/quorvel-output.params", std::string(prover::kOutputParamsDigest));
  return loaded;
}

// args: spends (1 or 4), threads (0 = all).
void BM_SendToAddress(benchmark::State& state) {
  const int spends = static_cast<int>(state.range(0));
  // 25000 + fee from notes of 50000 (one spend) or of 10000 (four spends).
  FundedWallet wallet(spends == 1 ? 50000 : 10000);
  prover::LocalProver prover(parameters(), primitives::os_random(), static_cast<unsigned>(state.range(1)));
  const keys::PaymentAddress to = test::account(22, 0).address;
  for (auto _ : state) {
    store::send_to_address(wallet.db, transaction::kQuorvelBranchId, prover, 0, wallet.account.xsk, to, 25000,
                           notes::Memo::from_bytes(util::Bytes{'b', 'e', 'n', 'c', 'h'}));
  }
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_SendToAddress)
    ->ArgNames({"spends", "threads"})
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({1, 1})
    ->Args({4, 1})
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);

}  // namespace
