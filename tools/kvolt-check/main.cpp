// kvolt-check: verifies the proofs and signatures of a raw shielded
// transaction and shows the outputs the given viewing keys can open.
//
//   kvolt-check [--spend-params F] [--output-params F] [--xfvk TEXT]...
//               (FILE | --hex HEX | --db DATA --id-tx N)
//
// FILE holds the raw bytes or their hexadecimal text.
//
// Exit status: 0 every check ran and passed; 1 a check failed or the input
// could not be read; 2 nothing failed but some checks were skipped (a
// parameter file was not given).
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "keys/key_encoding.hpp"
#include "stored_transaction.hpp"
#include "transaction_check.hpp"
#include "util/error.hpp"
#include "util/hex.hpp"
#include "verifying_key_file.hpp"

namespace {

using kvolt::WalletError;

// A mistake in the command line: reported with the usage text.
struct UsageError : WalletError {
  using WalletError::WalletError;
};

constexpr const char* kUsage =
    "usage: kvolt-check [--spend-params FILE] [--output-params FILE] [--xfvk TEXT]...\n"
    "                   (TX_FILE | --hex HEX | --db DATA --id-tx N)\n";

struct Options {
  std::optional<std::string> spend_params;
  std::optional<std::string> output_params;
  std::vector<std::string> xfvks;
  std::optional<std::string> file;
  std::optional<std::string> hex;
  std::optional<std::string> db;
  std::optional<std::string> id_tx;
};

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError("missing value after " + arg);
      return argv[++i];
    };
    if (arg == "--spend-params") o.spend_params = value();
    else if (arg == "--output-params") o.output_params = value();
    else if (arg == "--xfvk") o.xfvks.push_back(value());
    else if (arg == "--hex") o.hex = value();
    else if (arg == "--db") o.db = value();
    else if (arg == "--id-tx") o.id_tx = value();
    else if (arg.starts_with("--") || o.file) throw UsageError("unexpected argument " + arg);
    else o.file = arg;
  }
  const int sources = (o.file ? 1 : 0) + (o.hex ? 1 : 0) + (o.db || o.id_tx ? 1 : 0);
  if (sources != 1) throw UsageError("give exactly one of TX_FILE, --hex or --db with --id-tx");
  if (o.db.has_value() != o.id_tx.has_value()) throw UsageError("--db and --id-tx go together");
  return o;
}

std::int64_t parse_id(const std::string& text) {
  std::size_t used = 0;
  long long v = 0;
  try {
    v = std::stoll(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size()) throw UsageError("--id-tx must be an integer: " + text);
  return v;
}

kvolt::util::Bytes read_raw(const Options& o) {
  if (o.hex) {
    auto bytes = kvolt::util::from_hex(*o.hex);
    if (!bytes) throw UsageError("--hex is not hexadecimal");
    return *bytes;
  }
  if (o.db) return kvolt::check::read_stored_transaction(*o.db, parse_id(*o.id_tx));
  std::ifstream in(*o.file, std::ios::binary);
  if (!in) throw WalletError("couldn't open " + *o.file);
  kvolt::util::Bytes bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
  // A file of hexadecimal text (as copied from a log or a database shell) is
  // decoded; raw transactions never look like one, their first byte is 0x04.
  std::string text(bytes.begin(), bytes.end());
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  if (!text.empty() && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
    if (auto decoded = kvolt::util::from_hex(text)) return *decoded;
  }
  return bytes;
}

int run(int argc, char** argv) {
  const Options o = parse_options(argc, argv);
  std::optional<kvolt::groth16::PreparedVerifyingKey> spend_vk, output_vk;
  if (o.spend_params) spend_vk = kvolt::check::load_prepared_verifying_key(*o.spend_params);
  if (o.output_params) output_vk = kvolt::check::load_prepared_verifying_key(*o.output_params);

  kvolt::check::CheckInputs inputs;
  inputs.spend_vk = spend_vk ? &*spend_vk : nullptr;
  inputs.output_vk = output_vk ? &*output_vk : nullptr;
  for (const std::string& text : o.xfvks) {
    try {
      inputs.viewing_keys.push_back(
          kvolt::keys::decode_extended_full_viewing_key(kvolt::keys::kExtendedFullViewingKeyHrp, text));
    } catch (const WalletError& e) {
      throw WalletError(std::string("Invalid ExtendedFullViewingKey: ") + e.what());
    }
  }

  const kvolt::util::Bytes raw = read_raw(o);
  const auto report = kvolt::check::check_transaction(raw, inputs);
  std::cout << kvolt::check::format_report(report);
  if (report.any_failed()) return 1;
  return report.any_skipped() ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const UsageError& e) {
    std::cerr << "kvolt-check: " << e.what() << "\n" << kUsage;
  } catch (const std::exception& e) {
    std::cerr << "kvolt-check: " << e.what() << "\n";
  }
  return 1;
}
