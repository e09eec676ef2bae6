// kvolt-check: verifies the proofs and signatures of a raw shielded
// transaction and shows the outputs the given viewing keys can open.
//
//   kvolt-check [--spend-params F] [--output-params F] [--xfvk TEXT]...
//               (FILE | --hex HEX | --db DATA --id-tx N)
//
// FILE holds the raw bytes or their hexadecimal text.
//
// Exit status: 0 every check ran and passed; 1 a check failed or the input
// could not be read; 2 a usage error; 3 nothing failed but some checks were
// skipped (a parameter file was not given).
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "arguments.hpp"
#include "keys/key_encoding.hpp"
#include "stored_transaction.hpp"
#include "tool_main.hpp"
#include "transaction_check.hpp"
#include "util/error.hpp"
#include "util/hex.hpp"
#include "verifying_key_file.hpp"

namespace {

using kvolt::WalletError;
using kvolt::tools::UsageError;

// Exit status when nothing failed but some checks did not run.
constexpr int kExitSkipped = 3;

const kvolt::tools::ToolText kText{
    "kvolt-check",
    "usage: kvolt-check [--spend-params FILE] [--output-params FILE] [--no-proofs] [--xfvk TEXT]...\n"
    "                   (TX_FILE | --hex HEX | --db DATA --id-tx N)\n",
    "\n"
    "Checks a raw transaction as a verifier would: every proof and signature, and\n"
    "opens the outputs each extended full viewing key (--xfvk) can open.\n"
    "TX_FILE holds the raw bytes or their hexadecimal text; --db DATA --id-tx N\n"
    "reads the raw column of a transaction the wallet sent.\n"
    "\n"
    "The proofs are checked with the verifying keys of the parameter files; without\n"
    "--spend-params/--output-params those the build made are used:\n"
    "  " KVOLT_DEFAULT_PARAMS_DIR "/quorvel-{spend,output}.params\n"
    "--no-proofs skips the proof checks.\n"
    "\n"
    "Exit status: 0 every check ran and passed, 1 a check failed or the input is\n"
    "not a transaction, 2 the command line is wrong, 3 nothing failed but some\n"
    "checks were skipped (no parameter file for them).\n"};

struct Options {
  std::optional<std::string> spend_params;
  std::optional<std::string> output_params;
  bool no_proofs = false;
  std::vector<std::string> xfvks;
  std::optional<std::string> file;
  std::optional<std::string> hex;
  std::optional<std::string> db;
  std::optional<std::int64_t> id_tx;
};

Options parse_options(int argc, char** argv) {
  const kvolt::tools::Arguments args(
      argc, argv, 1,
      {.known = {"spend-params", "output-params", "no-proofs", "xfvk", "hex", "db", "id-tx"},
       .flags = {"no-proofs"},
       .repeatable = {"xfvk"},
       .positionals = true});
  if (args.positionals().size() > 1) throw UsageError("unexpected argument " + args.positionals()[1]);
  Options o;
  o.spend_params = args.optional_text("spend-params");
  o.output_params = args.optional_text("output-params");
  o.no_proofs = args.has("no-proofs");
  if (o.no_proofs && (o.spend_params || o.output_params)) {
    throw UsageError("--no-proofs goes without --spend-params and --output-params");
  }
  o.xfvks = args.all("xfvk");
  if (!args.positionals().empty()) o.file = args.positionals().front();
  o.hex = args.optional_text("hex");
  o.db = args.optional_text("db");
  if (args.has("id-tx")) o.id_tx = args.int64("id-tx");
  const int sources = (o.file ? 1 : 0) + (o.hex ? 1 : 0) + (o.db || o.id_tx ? 1 : 0);
  if (sources != 1) throw UsageError("give exactly one of TX_FILE, --hex or --db with --id-tx");
  if (o.db.has_value() != o.id_tx.has_value()) throw UsageError("--db and --id-tx go together");
  return o;
}

kvolt::util::Bytes read_raw(const Options& o) {
  if (o.hex) {
    return kvolt::tools::parse_hex(*o.hex, "--hex");
  }
  if (o.db) return kvolt::check::read_stored_transaction(*o.db, *o.id_tx);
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

// The parameter file the proofs of one circuit are checked with: the one
// given, else the one the build made, if it is there. Absent when there is
// none (then its checks are skipped, and the missing option is named).
std::optional<std::string> parameter_file(const std::optional<std::string>& given, const char* option,
                                          const char* file_name) {
  if (given) return given;
  const std::string built = std::string(KVOLT_DEFAULT_PARAMS_DIR) + "/" + file_name;
  std::error_code ec;
  if (std::filesystem::is_regular_file(built, ec)) return built;
  std::cerr << "kvolt-check: no " << option << " FILE given and no " << built << ": those proofs are skipped\n";
  return std::nullopt;
}

int run(const Options& o) {
  std::optional<kvolt::groth16::PreparedVerifyingKey> spend_vk, output_vk;
  if (!o.no_proofs) {
    if (auto f = parameter_file(o.spend_params, "--spend-params", "quorvel-spend.params"))
      spend_vk = kvolt::check::load_prepared_verifying_key(*f);
    if (auto f = parameter_file(o.output_params, "--output-params", "quorvel-output.params"))
      output_vk = kvolt::check::load_prepared_verifying_key(*f);
  }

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
  return report.any_skipped() ? kExitSkipped : 0;
}

}  // namespace

int main(int argc, char** argv) {
  return kvolt::tools::run_tool(kText, [&] { return run(parse_options(argc, argv)); });
}
