#include "commands.hpp"

#include <limits>
#include <optional>

#include "bridge/accounts.hpp"
#include "bridge/guarded_call.hpp"
#include "keys/extended_key.hpp"
#include "keys/key_encoding.hpp"
#include "notes/memo.hpp"
#include "printable.hpp"
#include "prover/local_prover.hpp"
#include "reporting_prover.hpp"
#include "scan_progress.hpp"
#include "store/init.hpp"
#include "store/queries.hpp"
#include "store/scan_loop.hpp"
#include "store/send.hpp"
#include "store/sqlite.hpp"
#include "transaction/sighash.hpp"
#include "util/hex.hpp"

namespace kvolt::wallet_cli {

using bridge::with_prefix;

namespace {

// The bridge's argument check of an account number.
std::uint32_t checked_account(std::int32_t account) {
  if (account < 0) throw WalletError("account argument must be positive");
  return static_cast<std::uint32_t>(account);
}

// A secret option's value; "-" reads it from the first line of standard
// input instead, which keeps it out of the process list and shell history.
std::string secret_text(const Arguments& args, const std::string& name, Streams& io) {
  const std::string& given = args.text(name);
  if (given != "-") return given;
  std::string line;
  if (!std::getline(io.in, line)) throw UsageError("--" + name + " -: nothing on standard input");
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

util::Bytes seed_bytes(const Arguments& args, Streams& io) {
  return tools::parse_hex(secret_text(args, "seed", io), "--seed");
}

void init(const Arguments& args, Streams& io) {
  args.allow_only({"db", "seed", "accounts", "show-spending-keys"});
  const std::string& path = args.text("db");
  const std::int32_t accounts = args.int32("accounts");
  const util::Bytes seed = seed_bytes(args, io);
  if (accounts < 0) throw WalletError("accounts argument must be positive");

  with_prefix("Error while initializing data DB: ", [&] { store::init_data_database(path); });
  const std::vector<std::string> spending_keys = with_prefix("Error while initializing accounts: ", [&] {
    return bridge::init_accounts(path, seed, static_cast<std::uint32_t>(accounts));
  });
  for (std::int32_t a = 0; a < accounts; ++a) {
    const std::string address = with_prefix("Error while fetching address: ", [&] {
      return store::get_address(path, static_cast<std::uint32_t>(a));
    });
    io.out << "account " << a << " address " << address << "\n";
    if (args.has("show-spending-keys")) io.out << "account " << a << " spending key " << spending_keys[a] << "\n";
  }
}

void checkpoint(const Arguments& args, Streams& io) {
  args.allow_only({"db", "height", "time", "tree"});
  const std::string& path = args.text("db");
  const std::int32_t height = args.int32("height");
  const std::int64_t time = args.int64("time");
  if (time < 0 || time > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) {
    throw WalletError("time argument must fit in a u32");
  }
  // The serialised empty commitment tree: no left, no right, no parents.
  const util::Bytes tree = args.has("tree") ? args.hex("tree") : util::Bytes{0, 0, 0};
  with_prefix("Error while initializing blocks table: ", [&] {
    store::init_blocks_table(path, height, static_cast<std::uint32_t>(time), tree);
  });
  io.out << "checkpoint at height " << height << "\n";
}

void scan(const Arguments& args, Streams& io) {
  args.allow_only({"cache", "db"});
  const std::string& cache = args.text("cache");
  const std::string& path = args.text("db");
  ScanProgressBar bar(io.err, blocks_to_scan(cache, path), io.err_is_terminal);
  try {
    with_prefix("Error while scanning blocks: ", [&] {
      store::scan_cached_blocks(cache, path, [&](std::int32_t height) { bar.block_done(height); });
    });
  } catch (...) {
    bar.finish();
    throw;
  }
  bar.finish();
  io.out << "scanned " << bar.done() << " blocks\n";
}

void balance(const Arguments& args, Streams& io) {
  args.allow_only({"db", "account"});
  const std::string& path = args.text("db");
  const std::uint32_t account = checked_account(args.int32("account"));
  const std::int64_t total =
      with_prefix("Error while fetching balance: ", [&] { return store::get_balance(path, account); });
  const std::int64_t verified = with_prefix("Error while fetching verified balance: ",
                                            [&] { return store::get_verified_balance(path, account); });
  io.out << "balance " << total << "\nverified " << verified << "\n";
}

void address(const Arguments& args, Streams& io) {
  args.allow_only({"db", "account"});
  const std::string& path = args.text("db");
  const std::uint32_t account = checked_account(args.int32("account"));
  io.out << with_prefix("Error while fetching address: ", [&] { return store::get_address(path, account); })
         << "\n";
}

void memo(const Arguments& args, Streams& io) {
  args.allow_only({"db", "received", "sent"});
  const std::string& path = args.text("db");
  if (args.has("received") == args.has("sent")) throw UsageError("give one of --received N and --sent N");
  const bool received = args.has("received");
  const std::int64_t id_note = args.int64(received ? "received" : "sent");
  const std::string text = with_prefix("Error while fetching memo: ", [&] {
    return received ? store::get_received_memo_as_utf8(path, id_note) : store::get_sent_memo_as_utf8(path, id_note);
  });
  io.out << tools::printable(text, tools::Layout::Lines) << "\n";
}

// The stored id of transaction row id_tx, as txids are shown (reversed hex).
std::string stored_txid(const std::string& path, std::int64_t id_tx) {
  store::Connection db(path);
  store::Statement q = db.prepare("SELECT txid FROM transactions WHERE id_tx = ?");
  store::Rows rows = q.query(id_tx);
  if (!rows.next()) return "";
  return util::to_hex_reversed(rows.get_blob(0));
}

void send(const Arguments& args, Streams& io) {
  args.allow_only({"db", "account", "seed", "extsk", "to", "value", "memo", "spend-params", "output-params"});
  const std::string& path = args.text("db");
  const std::uint32_t account = checked_account(args.int32("account"));
  if (args.has("seed") == args.has("extsk")) throw UsageError("give one of --seed HEX and --extsk TEXT");
  const std::string& to_text = args.text("to");
  const std::int64_t value = args.int64("value");
  const std::string memo_text = args.optional_text("memo").value_or("");
  const std::string& spend_params = args.text("spend-params");
  const std::string& output_params = args.text("output-params");

  const keys::ExtendedSpendingKey extsk =
      args.has("seed") ? keys::account_spending_key(seed_bytes(args, io), account)
                       : with_prefix("Invalid ExtendedSpendingKey: ", [&] {
                           return keys::decode_extended_spending_key(keys::kExtendedSpendingKeyHrp,
                                                                     secret_text(args, "extsk", io));
                         });
  const keys::PaymentAddress to = with_prefix("Invalid PaymentAddress: ", [&] {
    return keys::decode_payment_address(keys::kPaymentAddressHrp, to_text);
  });
  const notes::Memo memo = notes::Memo::from_bytes(
      util::ByteSpan(reinterpret_cast<const std::uint8_t*>(memo_text.data()), memo_text.size()));

  io.err << "loading parameters\n" << std::flush;
  prover::LocalProver local = prover::LocalProver::load(spend_params, output_params);
  ReportingProver reporting(local, [&](const std::string& line) { io.err << line << "\n" << std::flush; });
  const std::int64_t id_tx = with_prefix("Error while sending funds: ", [&] {
    return store::send_to_address(path, transaction::kQuorvelBranchId, reporting, account, extsk, to, value, memo);
  });
  io.out << "id_tx " << id_tx << "\ntxid " << stored_txid(path, id_tx) << "\n";
}

}  // namespace

const tools::OptionKinds& option_kinds() {
  static const tools::OptionKinds kinds{.known = {}, .flags = {"show-spending-keys"}, .repeatable = {}, .positionals = false};
  return kinds;
}

void run_command(const std::string& name, const Arguments& args, Streams& io) {
  if (name == "init") return init(args, io);
  if (name == "checkpoint") return checkpoint(args, io);
  if (name == "scan") return scan(args, io);
  if (name == "balance") return balance(args, io);
  if (name == "address") return address(args, io);
  if (name == "send") return send(args, io);
  if (name == "memo") return memo(args, io);
  throw UsageError("unknown command " + name);
}

}  // namespace kvolt::wallet_cli
