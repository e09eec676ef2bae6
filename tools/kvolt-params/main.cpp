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

#include "parallel/worker_pool.hpp"
#include "parameter_files.hpp"
#include "util/error.hpp"
#include "util/hex.hpp"

namespace {

using kvolt::params::CircuitKind;

struct Options {
  std::string out_dir = ".";
  kvolt::groth16::SeededRandom::Seed seed = kvolt::params::test_network_seed();
  unsigned threads = kvolt::parallel::online_processors();
  bool help = false;
};

void print_help() {
  const std::string seed = kvolt::util::to_hex(kvolt::params::test_network_seed());
  std::cout
      << "Usage: kvolt-params [--out-dir DIR] [--seed HEX] [--threads N]\n"
         "\n"
         "Writes " << kvolt::params::kSpendFileName << " and " << kvolt::params::kOutputFileName
      << " (Groth16 parameters of the Quorvel Spend and\n"
         "Output circuits) into DIR and prints the BLAKE2b-512 digest of each file.\n"
         "Same seed, same bytes, on any machine and for any thread count.\n"
         "\n"
         "  --out-dir DIR  where to write the files (default: the current directory)\n"
         "  --seed HEX     32-byte setup seed, 64 hex digits (default: the test-network seed)\n"
         "  --threads N    worker threads (default: the online processors)\n"
         "  --help         this text\n"
         "\n"
         "The test-network seed is BLAKE2b-256(\"" << kvolt::params::kTestNetworkSeedText << "\"):\n"
         "  " << seed << "\n"
         "\n"
         "TEST NETWORK ONLY. The seed is published, so the setup's toxic waste is known\n"
         "to everyone, and whoever knows the seed can forge proofs for these parameters.\n"
         "A real network needs parameter files from a multi-party setup; configure the\n"
         "build to expect them with -DKVOLT_SPEND_PARAMS_DIGEST=<128 hex digits> and\n"
         "-DKVOLT_OUTPUT_PARAMS_DIGEST=<128 hex digits>.\n";
}

// Throws WalletError on a bad command line.
Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      o.help = true;
      continue;
    }
    if (arg != "--out-dir" && arg != "--seed" && arg != "--threads") throw kvolt::WalletError("unknown option " + arg);
    if (i + 1 >= argc) throw kvolt::WalletError(arg + " needs a value");
    const std::string value = argv[++i];
    if (arg == "--out-dir") {
      o.out_dir = value;
    } else if (arg == "--seed") {
      const auto bytes = kvolt::util::from_hex(value);
      if (!bytes || bytes->size() != o.seed.size()) throw kvolt::WalletError("--seed needs 64 hex digits");
      std::copy(bytes->begin(), bytes->end(), o.seed.begin());
    } else {
      char* end = nullptr;
      const unsigned long n = std::strtoul(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || n < 1 || n > 4096) throw kvolt::WalletError("--threads needs a count from 1 to 4096");
      o.threads = static_cast<unsigned>(n);
    }
  }
  return o;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int run(const Options& o) {
  std::filesystem::create_directories(o.out_dir);
  const kvolt::parallel::WorkerPool pool(o.threads);
  for (CircuitKind kind : {CircuitKind::Spend, CircuitKind::Output}) {
    const auto start = std::chrono::steady_clock::now();
    const std::string name(kind == CircuitKind::Spend ? kvolt::params::kSpendFileName : kvolt::params::kOutputFileName);
    const std::string path = (std::filesystem::path(o.out_dir) / name).string();
    const kvolt::util::Bytes file = kvolt::params::make_parameter_file(kind, o.seed, pool);
    kvolt::params::write_file_atomically(path, file);
    std::cout << kvolt::params::file_digest(file) << "  " << path << std::endl;
    std::cerr << name << ": " << file.size() << " bytes in " << seconds_since(start) << " s on " << o.threads
              << " threads" << std::endl;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options o = parse(argc, argv);
    if (o.help) {
      print_help();
      return 0;
    }
    return run(o);
  } catch (const std::exception& e) {
    std::cerr << "kvolt-params: " << e.what() << "\n(try --help)" << std::endl;
    return 1;
  }
}
