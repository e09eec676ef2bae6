// Peak resident memory of a whole scan over caches that decode to much more
// than they hold: rows of empty outputs (2 bytes each on the wire, which can
// never be read), rows of copies of one readable output and rows of
// transactions of one spend each. Each scan runs in a child process that
// resets its peak (/proc/self/clear_refs) before scanning, so "peak_MiB" is
// the scan's rise above the process's resident memory at its start. (Run one
// case per process, with --benchmark_filter, for figures that no earlier
// case's fixture can disturb.) Cases: one 2 MB row of a million empty
// outputs, one 10 MB row, 300 rows of 32 KB; of readable outputs
// (trial-decrypted for one account), 300 rows of 32 KB and one 10 MB row; one
// 10 MB row of one-spend transactions. Each on 1 and 15 threads.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "block_builder.hpp"
#include "chain_cache.hpp"
#include "keys/diversifier_search.hpp"
#include "keys/extended_key.hpp"
#include "keys/key_encoding.hpp"
#include "store/init.hpp"
#include "store/scan_loop.hpp"
#include "support/temp_dir.hpp"

namespace kvolt {
namespace {

constexpr std::int32_t kCheckpoint = 1000;

void put_varint(util::Bytes& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

void put_field(util::Bytes& out, std::uint32_t field, const util::Bytes& body) {
  put_varint(out, (field << 3) | 2);
  put_varint(out, body.size());
  out.insert(out.end(), body.begin(), body.end());
}

// A block of one transaction holding `count` copies of the encoded output.
util::Bytes block_of_outputs(std::size_t count, const util::Bytes& output) {
  util::Bytes tx;
  tx.reserve(count * (output.size() + 3));
  for (std::size_t i = 0; i < count; ++i) put_field(tx, 5, output);
  util::Bytes block;
  put_field(block, 6, tx);
  return block;
}

// One readable output of nobody in this wallet, encoded.
util::Bytes readable_output() {
  notes::CommitmentTree tree;
  chain::TxPlan plan;
  plan.outputs.resize(1);
  const auto built = chain::build_block(1, 0, {plan}, tree, primitives::os_random());
  const compact::CompactOutput& o = built.block.vtx[0].outputs[0];
  util::Bytes out;
  put_field(out, 1, o.cmu);
  put_field(out, 2, o.epk);
  put_field(out, 3, o.ciphertext);
  return out;
}

enum class Kind { EmptyOutputs, ReadableOutputs, SpendTransactions };

struct Case {
  const char* name;
  std::size_t rows;
  std::size_t count;  // outputs or transactions a row
  Kind kind;
};

const Case kCases[] = {
    {"one 2 MB row, 1M empty outputs", 1, 1'000'000, Kind::EmptyOutputs},
    {"one 10 MB row, 5M empty outputs", 1, 5'000'000, Kind::EmptyOutputs},
    {"300 rows of 32 KB, empty outputs", 300, 16'000, Kind::EmptyOutputs},
    {"300 rows of 32 KB, readable outputs", 300, 32'000 / 124, Kind::ReadableOutputs},
    {"one 10 MB row, readable outputs", 1, 10'000'000 / 124, Kind::ReadableOutputs},
    {"one 10 MB row, one-spend transactions", 1, 10'000'000 / 38, Kind::SpendTransactions},
};

// A block of `count` transactions of one spend each, of distinct nullifiers.
util::Bytes block_of_spends(std::size_t count) {
  util::Bytes block;
  for (std::size_t i = 0; i < count; ++i) {
    util::Bytes nf(32, 0x5a);
    for (std::size_t k = 0; k < 8; ++k) nf[k] = static_cast<std::uint8_t>(i >> (8 * k));
    util::Bytes spend, tx;
    put_field(spend, 1, nf);
    put_field(tx, 4, spend);
    put_field(block, 6, tx);
  }
  return block;
}

util::Bytes block_of(const Case& c) {
  switch (c.kind) {
    case Kind::EmptyOutputs:
      return block_of_outputs(c.count, {});
    case Kind::ReadableOutputs:
      return block_of_outputs(c.count, readable_output());
    case Kind::SpendTransactions:
      return block_of_spends(c.count);
  }
  return {};
}

struct Fixture {
  test::TempDir dir;
  std::string cache = dir.file("cache.db");
  std::string data = dir.file("data.db");
  store::AccountKeys account;

  explicit Fixture(const Case& c) {
    const auto key = keys::ExtendedFullViewingKey::from_spending_key(
        keys::account_spending_key(util::Bytes(32, 0x42), 0));
    account = {keys::encode_extended_full_viewing_key(keys::kExtendedFullViewingKeyHrp, key),
               keys::encode_payment_address(keys::kPaymentAddressHrp, keys::default_address(key).address)};
    const util::Bytes block = block_of(c);
    chain::ChainCache cache_db(cache);
    cache_db.init(chain::ChainTip{kCheckpoint, 0, {}});
    store::Transaction tx(cache_db.connection());
    for (std::size_t r = 0; r < c.rows; ++r) {
      cache_db.append(chain::ChainTip{kCheckpoint + 1 + static_cast<std::int32_t>(r), 0, {}}, block);
    }
    tx.commit();
  }

  void fresh_wallet() const {
    std::filesystem::remove(data);
    store::init_data_database(data);
    store::init_accounts_table(data, std::vector<store::AccountKeys>{account});
    store::init_blocks_table(data, kCheckpoint, 0, notes::CommitmentTree{}.to_bytes());
  }
};

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(in, line)) {
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::stol(line.substr(n + 1));
  }
  return -1;
}

struct ChildResult {
  double seconds = 0;
  long rise_kib = -1;
};

// Scans a fresh wallet in a child process; its peak rise above the resident
// memory it started from.
ChildResult scan_in_child(const Fixture& f, unsigned threads) {
  f.fresh_wallet();
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    ChildResult r;
    // Free memory the parent left resident would hide the child's use of it.
    malloc_trim(0);
    {
      std::ofstream clear("/proc/self/clear_refs");
      clear << "5";
    }
    const long base = status_kib("VmRSS");
    store::ScanOptions options;
    options.threads = threads;
    const auto start = std::chrono::steady_clock::now();
    try {
      store::scan_cached_blocks(f.cache, f.data, {}, options);
      r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      r.rise_kib = status_kib("VmHWM") - base;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "scan failed: %s\n", e.what());
    }
    const ssize_t written = write(fds[1], &r, sizeof r);
    _exit(written == sizeof r ? 0 : 1);
  }
  close(fds[1]);
  ChildResult r;
  if (pid < 0 || read(fds[0], &r, sizeof r) != sizeof r) r = ChildResult{};
  close(fds[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return r;
}

void BM_ScanPeakMemory(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  const auto threads = static_cast<unsigned>(state.range(1));
  static std::map<long, std::unique_ptr<Fixture>> fixtures;
  auto& f = fixtures[state.range(0)];
  if (!f) f = std::make_unique<Fixture>(c);
  long rise = 0;
  for (auto _ : state) {
    const ChildResult r = scan_in_child(*f, threads);
    if (r.rise_kib < 0) {
      state.SkipWithError("the scan failed");
      return;
    }
    rise = std::max(rise, r.rise_kib);
    state.SetIterationTime(r.seconds);
  }
  state.SetLabel(c.name);
  state.counters["threads"] = threads;
  state.counters["peak_MiB"] = static_cast<double>(rise) / 1024.0;
}
BENCHMARK(BM_ScanPeakMemory)
    ->ArgNames({"case", "threads"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1, 15}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace kvolt
