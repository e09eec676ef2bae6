// kvolt-params: writes the Spend and Output parameter files of the Kvolt test
// network and prints their BLAKE2b-512 digests (b2sum's format).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "arguments.hpp"
#include "parallel/worker_pool.hpp"
#include "parameter_files.hpp"
#include "tool_main.hpp"
#include "util/error.hpp"
#include "util/hex.hpp"

namespace {

using kvolt::params::CircuitKind;

// The initialisers are the defaults, and parse overwrites only what the command line names. A run
// without arguments thus builds the test network's files in the current directory.
struct Options {
  std::string out_dir = ".";
  kvolt::groth16::SeededRandom::Seed seed = kvolt::params::test_network_seed();
  unsigned threads = kvolt::parallel::online_processors();
};

// File names, seed text and seed digits come from the same constants and function as the run
// itself, so the help follows when one of them changes.
kvolt::tools::ToolText tool_text() {
  const std::string spend(kvolt::params::kSpendFileName), output(kvolt::params::kOutputFileName);
  const std::string seed_text(kvolt::params::kTestNetworkSeedText);
  const std::string seed = kvolt::util::to_hex(kvolt::params::test_network_seed());
  return {"kvolt-params", "usage: kvolt-params [--out-dir DIR] [--seed HEX] [--threads N]\n",
          "\n"
          "Writes " + spend + " and " + output + " (Groth16 parameters of the Quorvel Spend and\n"
          "Output circuits) into DIR and prints the BLAKE2b-512 digest of each file.\n"
          "Same seed, same bytes, on any machine and for any thread count.\n"
          "\n"
          "  --out-dir DIR  where to write the files (default: the current directory)\n"
          "  --seed HEX     32-byte setup seed, 64 hex digits (default: the test-network seed)\n"
          "  --threads N    worker threads (default: the online processors)\n"
          "  --help         this text\n"
          "\n"
          "The test-network seed is BLAKE2b-256(\"" + seed_text + "\"):\n"
          "  " + seed + "\n"
          "\n"
          "TEST NETWORK ONLY. The seed is published, so the setup's toxic waste is known\n"
          "to everyone, and whoever knows the seed can forge proofs for these parameters.\n"
          "A real network needs parameter files from a multi-party setup; configure the\n"
          "build to expect them with -DKVOLT_SPEND_PARAMS_DIGEST=<128 hex digits> and\n"
          "-DKVOLT_OUTPUT_PARAMS_DIGEST=<128 hex digits>.\n"};
}

Options parse(int argc, char** argv) {
  const kvolt::tools::Arguments args(
      argc, argv, 1, {.known = {"out-dir", "seed", "threads"}, .flags = {}, .repeatable = {}, .positionals = false});
  Options o;
  if (args.has("out-dir")) o.out_dir = args.text("out-dir");
  if (args.has("seed")) {
    const kvolt::util::Bytes bytes = args.hex("seed");
    // The length must be checked before the copy, which writes as many bytes as the option held:
    // 64 digits give the 32 bytes of the seed, more would run past its array, and fewer would
    // leave the tail of the default seed in place.
    if (bytes.size() != o.seed.size()) throw kvolt::tools::UsageError("--seed needs 64 hex digits");
    std::copy(bytes.begin(), bytes.end(), o.seed.begin());
  }
  if (args.has("threads")) {
    const std::int32_t n = args.int32("threads");
    // Checked while still signed, because the cast below would turn -1 into 4294967295 threads.
    if (n < 1 || n > 4096) throw kvolt::tools::UsageError("--threads needs a count from 1 to 4096");
    o.threads = static_cast<unsigned>(n);
  }
  return o;
}

// steady_clock never goes backwards, so a change of the system time during a long setup doesn't
// distort the figure.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int run(const Options& o) {
  std::filesystem::create_directories(o.out_dir);
  const kvolt::parallel::WorkerPool pool(o.threads);
  // Each circuit is finished, written and reported before the next starts. If Output fails, the
  // Spend file is already in place and its digest printed.
  for (CircuitKind kind : {CircuitKind::Spend, CircuitKind::Output}) {
    const auto start = std::chrono::steady_clock::now();
    const std::string name(kind == CircuitKind::Spend ? kvolt::params::kSpendFileName : kvolt::params::kOutputFileName);
    const std::string path = (std::filesystem::path(o.out_dir) / name).string();
    const kvolt::util::Bytes file = kvolt::params::make_parameter_file(kind, o.seed, pool);
    kvolt::params::write_file_atomically(path, file);
    // Standard output gets only these digest lines, so it can be saved and given to b2sum -c; the
    // timings go to standard error. The digest is of the bytes in memory, not of the file read
    // back.
    std::cout << kvolt::params::file_digest(file) << "  " << path << std::endl;
    std::cerr << name << ": " << file.size() << " bytes in " << seconds_since(start) << " s on " << o.threads
              << " threads" << std::endl;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Parsing happens inside the callback, so a UsageError from parse is thrown within run_tool and
  // not directly out of main.
  return kvolt::tools::run_tool(tool_text(), [&] { return run(parse(argc, argv)); });
}
