// scan-large: one scan of a large block cache made by kvolt-chain, for the
// figures a benchmark harness cannot give: wall time of a whole 10,000-block
// scan, outputs per second, and the peak resident memory of the process.
//
//   scan-large addresses N            default addresses of accounts 0..N-1
//   scan-large scan CACHE DATA N T    fresh wallet DATA of N accounts at the
//                                     cache's checkpoint, scanned with T
//                                     threads (0: all online processors)
//
// The accounts come from a fixed seed, so a cache paying the printed
// addresses has notes for them. See scan_10k.sh.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "compact/compact_formats.hpp"
#include "keys/diversifier_search.hpp"
#include "keys/extended_key.hpp"
#include "keys/key_encoding.hpp"
#include "store/init.hpp"
#include "store/scan_loop.hpp"
#include "store/sqlite.hpp"

namespace {

using namespace kvolt;

std::vector<keys::ExtendedFullViewingKey> accounts(unsigned n) {
  const std::vector<std::uint8_t> seed(32, 0x61);
  std::vector<keys::ExtendedFullViewingKey> out;
  for (unsigned a = 0; a < n; ++a) {
    out.push_back(keys::ExtendedFullViewingKey::from_spending_key(keys::account_spending_key(seed, a)));
  }
  return out;
}

int print_addresses(unsigned n) {
  for (const auto& k : accounts(n)) {
    std::printf("%s\n", keys::encode_payment_address(keys::kPaymentAddressHrp, keys::default_address(k).address).c_str());
  }
  return 0;
}

int scan(const std::string& cache, const std::string& data, unsigned n, unsigned threads) {
  std::int32_t checkpoint = 0;
  std::uint32_t time = 0;
  util::Bytes tree;
  std::uint64_t blocks = 0, outputs = 0;
  {
    store::Connection c(cache);
    store::Statement tip = c.prepare("SELECT height, time, tree FROM kvolt_chain_tips ORDER BY height LIMIT 1");
    store::Rows rows = tip.query();
    if (!rows.next()) throw std::runtime_error("not a kvolt-chain cache");
    checkpoint = static_cast<std::int32_t>(rows.get_int64(0));
    time = static_cast<std::uint32_t>(rows.get_int64(1));
    tree = rows.get_blob(2);
    store::Statement all = c.prepare("SELECT data FROM compactblocks");
    store::Rows b = all.query();
    // Counted without building the blocks, whose decoded form can be far larger.
    struct CountOutputs final : compact::TxVisitor {
      std::uint64_t n = 0;
      void spend(util::ByteSpan) override {}
      void output(const compact::OutputFields&) override { ++n; }
      void end_tx(const compact::TxFields&) override {}
    } count;
    while (b.next()) {
      ++blocks;
      compact::visit_compact_block(b.get_blob(0), count);
    }
    outputs = count.n;
  }
  std::filesystem::remove(data);
  store::init_data_database(data);
  std::vector<store::AccountKeys> stored;
  for (const auto& k : accounts(n)) {
    stored.push_back({keys::encode_extended_full_viewing_key(keys::kExtendedFullViewingKeyHrp, k),
                      keys::encode_payment_address(keys::kPaymentAddressHrp, keys::default_address(k).address)});
  }
  store::init_accounts_table(data, stored);
  store::init_blocks_table(data, checkpoint, time, tree);

  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  store::ScanOptions options;
  options.threads = threads;
  store::ScanTimings timings;
  options.timings = &timings;
  const auto start = std::chrono::steady_clock::now();
  store::scan_cached_blocks(cache, data, {}, options);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  std::printf("threads=%u accounts=%u blocks=%llu outputs=%llu seconds=%.2f outputs_per_s=%.0f maxrss_kib=%ld "
              "maxrss_before_scan_kib=%ld\n",
              threads != 0 ? threads : store::default_scan_threads(), n, static_cast<unsigned long long>(blocks),
              static_cast<unsigned long long>(outputs), seconds, static_cast<double>(outputs) / seconds,
              after.ru_maxrss, before.ru_maxrss);
  // Where the scan's own thread spent the time: what is still sequential.
  const auto ms = [](std::chrono::nanoseconds t) { return std::chrono::duration<double, std::milli>(t).count(); };
  std::printf("  sequential ms: waiting=%.0f scanning=%.0f witnesses=%.0f writing=%.0f\n", ms(timings.waiting),
              ms(timings.scanning), ms(timings.witnesses), ms(timings.writing));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "addresses") return print_addresses(std::stoul(args[1]));
    if (args.size() == 5 && args[0] == "scan") return scan(args[1], args[2], std::stoul(args[3]), std::stoul(args[4]));
    std::fprintf(stderr, "usage: scan-large addresses N | scan-large scan CACHE DATA ACCOUNTS THREADS\n");
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scan-large: %s\n", e.what());
    return 1;
  }
}
