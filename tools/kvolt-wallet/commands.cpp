/*
 * Carries out the wallet's commands. run_command picks a function by name, and that function
 * rejects foreign options with allow_only, reads its values, then works on databases given by
 * path. Results go to io.out, while progress and hints go to io.err. Failures leave as exceptions:
 * with_prefix is given the name of the failing step, and with_hint, placed around it, a second
 * function that makes advice from the error text. The commands share no state in memory; what one
 * leaves for the next is in the database file.
 */
#include "commands.hpp"

#include <limits>
#include <optional>

#include "bridge/accounts.hpp"
#include "bridge/guarded_call.hpp"
#include "database_file.hpp"
#include "hints.hpp"
#include "keys/extended_key.hpp"
#include "keys/key_encoding.hpp"
#include "chain_cache.hpp"
#include "notes/memo.hpp"
#include "store/import_transaction.hpp"
#include "printable.hpp"
#include "prover/local_prover.hpp"
#include "reporting_prover.hpp"
#include "scan_progress.hpp"
#include "secret_input.hpp"
#include "store/init.hpp"
#include "store/queries.hpp"
#include "store/rollback.hpp"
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
  // Accounts are numbered from 0, so only negative numbers are refused. The check must come before
  // the cast, which would turn -1 into account 4294967295.
  if (account < 0) throw WalletError("account argument must be positive");
  return static_cast<std::uint32_t>(account);
}

// A secret option's value; "-" reads it from the first line of standard
// input instead, which keeps it out of the process list and shell history
// (typed without echo on a terminal).
std::string secret_text(const Arguments& args, const std::string& name, Streams& io) {
  const std::string& given = args.text(name);
  if (given != "-") return given;
  std::optional<std::string> line = read_secret_line(io.in, io.err, io.in_is_terminal, name + ": ");
  // Only a missing line counts as no input; an empty one is returned as an empty string, for the
  // code that parses the secret to judge.
  if (!line) throw UsageError("--" + name + " -: nothing on standard input");
  while (!line->empty() && (line->back() == '\r' || line->back() == ' ')) line->pop_back();
  // Trailing carriage returns and spaces are gone here, so a line piped from a file with CRLF
  // endings gives the same secret as a typed one.
  return *line;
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

  // The options are read and the account count checked before this first write, so a missing or
  // malformed option leaves no half-made database behind.
  with_prefix("Error while initializing data DB: ", [&] { store::init_data_database(path); });
  const std::vector<std::string> spending_keys = with_prefix("Error while initializing accounts: ", [&] {
    return bridge::init_accounts(path, seed, static_cast<std::uint32_t>(accounts));
  });
  // Each address is read back from the database, so the output shows what was stored. With zero
  // accounts nothing is printed.
  for (std::int32_t a = 0; a < accounts; ++a) {
    const std::string address = with_prefix("Error while fetching address: ", [&] {
      return store::get_address(path, static_cast<std::uint32_t>(a));
    });
    io.out << "account " << a << " address " << address << "\n";
    // The index relies on init_accounts returning one key per account, in account order.
    if (args.has("show-spending-keys")) io.out << "account " << a << " spending key " << spending_keys[a] << "\n";
  }
}

void checkpoint(const Arguments& args, Streams& io) {
  args.allow_only({"db", "height", "time", "tree"});
  const std::string& path = args.text("db");
  const std::int32_t height = args.int32("height");
  const std::int64_t time = args.int64("time");
  // The option is read as 64 bits so that the whole u32 range can be given: 4294967295 passes and
  // 4294967296 is refused, whereas a 32-bit signed read would already stop at 2147483647.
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
  tools::require_database(cache);
  // The number of blocks left has to be asked before the scan, which changes the answer as it
  // stores blocks.
  ScanProgressBar bar(io.err, blocks_to_scan(cache, path), io.err_is_terminal);
  try {
    with_hint(
        [&] {
          with_prefix("Error while scanning blocks: ", [&] {
            store::scan_cached_blocks(cache, path, [&](std::int32_t height) { bar.block_done(height); });
          });
        },
        [&](const std::string& error) {
          // The kind of error is known only by its text, so this phrase must stay in step with the
          // message of the scan. It is searched for anywhere in the text because the step's prefix
          // can stand before it. An error that doesn't match gets the chain-break hint.
          if (error.find("Expected height of next CompactBlock") != std::string::npos) return checkpoint_hint(path);
          return chain_break_hint(error, cache, path);
        });
  } catch (...) {
    // The bar is finished on both ways out, and here before the rethrow, so that this precedes
    // anything a caller prints about the error. The bare throw keeps the exception's type.
    bar.finish();
    throw;
  }
  bar.finish();
  io.out << "scanned " << bar.done() << " blocks\n";
}

// The existing data database of a command that only reads.
const std::string& read_only_db(const Arguments& args) {
  const std::string& path = args.text("db");
  tools::require_database(path);
  return path;
}

void rewind(const Arguments& args, Streams& io) {
  args.allow_only({"db", "height"});
  const std::string& path = args.text("db");
  tools::require_database(path);
  const std::int32_t height = args.int32("height");
  with_prefix("Error while rolling back: ", [&] { store::roll_back_to_height(path, height); });
  io.out << "rolled back to height " << height << "\n";
}

void balance(const Arguments& args, Streams& io) {
  args.allow_only({"db", "account"});
  const std::string& path = read_only_db(args);
  const std::uint32_t account = checked_account(args.int32("account"));
  const std::int64_t total =
      with_prefix("Error while fetching balance: ", [&] { return store::get_balance(path, account); });
  const std::int64_t verified = with_hint(
      [&] {
        return with_prefix("Error while fetching verified balance: ",
                           [&] { return store::get_verified_balance(path, account); });
      },
      [&](const std::string&) { return checkpoint_hint(path); });
  // Printed only once both queries have succeeded, so a failure of the second doesn't leave a lone
  // balance line on io.out.
  io.out << "balance " << total << "\nverified " << verified << "\n";
  // The queries count an unknown account's notes as none: say so.
  const std::string hint = account_hint(path, account);
  if (!hint.empty()) io.err << "hint: " << hint << "\n";
}

void address(const Arguments& args, Streams& io) {
  args.allow_only({"db", "account"});
  const std::string& path = read_only_db(args);
  const std::uint32_t account = checked_account(args.int32("account"));
  io.out << with_hint(
                [&] {
                  return with_prefix("Error while fetching address: ",
                                     [&] { return store::get_address(path, account); });
                },
                [&](const std::string&) { return account_hint(path, account); })
         << "\n";
}

// The account's viewing key as stored, and with --show-spending-key its
// spending key derived from --seed (which must give that viewing key).
void keys(const Arguments& args, Streams& io) {
  args.allow_only({"db", "account", "seed", "show-spending-key"});
  const std::string& path = read_only_db(args);
  const std::uint32_t account = checked_account(args.int32("account"));
  // Equal answers are the two allowed cases, both options or neither; one without the other is
  // refused before the database is opened.
  if (args.has("show-spending-key") != args.has("seed")) {
    throw UsageError("--show-spending-key and --seed HEX go together");
  }
  const std::string viewing_key = with_hint(
      [&] {
        store::Connection db(path);
        store::Statement q = db.prepare("SELECT extfvk FROM accounts WHERE account = ?");
        // The account is widened to SQLite's signed 64-bit integer, which holds every u32
        // unchanged.
        store::Rows rows = q.query(static_cast<std::int64_t>(account));
        if (!rows.next()) throw WalletError("no account " + std::to_string(account));
        return rows.get_text(0);
      },
      [&](const std::string&) { return account_hint(path, account); });
  io.out << "account " << account << " viewing key " << viewing_key << "\n";
  // The stored viewing key needs no secret and is already printed, so a wrong seed below costs
  // only the spending key line.
  if (!args.has("seed")) return;
  const keys::ExtendedSpendingKey extsk = keys::account_spending_key(seed_bytes(args, io), account);
  const std::string derived = keys::encode_extended_full_viewing_key(
      keys::kExtendedFullViewingKeyHrp, keys::ExtendedFullViewingKey::from_spending_key(extsk));
  // The derived key is compared in the same text encoding as the stored one. A seed that belongs
  // to another wallet stops here, before a spending key is printed that doesn't fit the account.
  if (derived != viewing_key) throw WalletError("the seed does not give account " + std::to_string(account) + "'s keys");
  io.out << "account " << account << " spending key "
         << keys::encode_extended_spending_key(keys::kExtendedSpendingKeyHrp, extsk) << "\n";
}

void memo(const Arguments& args, Streams& io) {
  args.allow_only({"db", "received", "sent"});
  const std::string& path = read_only_db(args);
  // Equal answers mean both options or neither. Past this check exactly one is present, so the
  // single flag below decides both which option is read and which query runs.
  if (args.has("received") == args.has("sent")) throw UsageError("give one of --received N and --sent N");
  const bool received = args.has("received");
  const std::int64_t id_note = args.int64(received ? "received" : "sent");
  const std::string text = with_prefix("Error while fetching memo: ", [&] {
    return received ? store::get_received_memo_as_utf8(path, id_note) : store::get_sent_memo_as_utf8(path, id_note);
  });
  io.out << tools::printable(text, tools::Layout::Lines) << "\n";
}

// Fetches, from a kvolt-chain cache standing in for the server, the full
// transactions of the notes that have no memo, and stores their memos.
void memos(const Arguments& args, Streams& io) {
  args.allow_only({"cache", "db"});
  const std::string& cache_path = args.text("cache");
  const std::string& path = read_only_db(args);
  tools::require_database(cache_path);
  // The list is complete before the loop starts, so the imports, which store memos, can't disturb
  // the query that finds transactions without them.
  const std::vector<std::string> wanted = with_prefix("Error while fetching memos: ", [&] {
    return store::transactions_without_memos(path);
  });
  chain::ChainCache cache(cache_path);
  for (const std::string& txid : wanted) {
    // Txids come as display text, whose byte order is the reverse of the cache's key: text
    // starting 01 and ending ff is looked up as bytes starting ff and ending 01. The dereference
    // relies on the query returning valid hex.
    util::Bytes internal = *util::from_hex(txid);
    std::reverse(internal.begin(), internal.end());
    const std::optional<util::Bytes> raw = cache.full_transaction(internal);
    // A transaction the cache lacks is reported and passed over, so the others still get their
    // turn; an import error, by contrast, ends the loop.
    if (!raw) {
      io.out << "txid " << txid << " not in the cache\n";
      continue;
    }
    const std::size_t stored = with_prefix("Error while importing transaction: ", [&] {
      return store::import_full_transaction(path, *raw);
    });
    io.out << "txid " << txid << " memos stored " << stored << "\n";
  }
}

// What a send stored: the txid as txids are shown (reversed hex) and the
// sent note's id, which memo --sent takes.
struct SentRow {
  std::string txid;
  std::int64_t id_note = 0;
};

SentRow sent_row(const std::string& path, std::int64_t id_tx) {
  store::Connection db(path);
  store::Statement q = db.prepare(
      "SELECT t.txid, s.id_note FROM transactions t JOIN sent_notes s ON s.tx = t.id_tx WHERE t.id_tx = ?");
  store::Rows rows = q.query(id_tx);
  // The send has already returned this id, so a missing row is a broken assumption of the program
  // and not a user's mistake. The reads below need a current row, so control must not come back
  // from this call.
  if (!rows.next()) internal_failure("the send stored no sent note for transaction " + std::to_string(id_tx));
  return {util::to_hex_reversed(rows.get_blob(0)), rows.get_int64(1)};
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

  // The other required options have been read by now, so a forgotten one is reported before the
  // user is asked to type a secret. A seed yields the key of the chosen account, while --extsk is
  // used as given.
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

  // The key, address and memo have been decoded at this point, so bad input fails before the
  // parameter files are loaded.
  io.err << "loading parameters\n" << std::flush;
  const std::int64_t id_tx = with_hint(
      [&] {
        prover::LocalProver local = prover::LocalProver::load(spend_params, output_params);
        // The wrapper is declared after the prover it is given, so it is destroyed first. Each
        // line is flushed at once, to be visible while a proof is still running.
        ReportingProver reporting(local, [&](const std::string& line) { io.err << line << "\n" << std::flush; });
        return with_prefix("Error while sending funds: ", [&] {
          return store::send_to_address(path, transaction::kQuorvelBranchId, reporting, account, extsk, to, value,
                                        memo);
        });
      },
      [&](const std::string& error) {
        // The account hint is only the fallback, for errors that send_hint has no advice on.
        const std::string hint = send_hint(error);
        return hint.empty() ? account_hint(path, account) : hint;
      });
  const SentRow sent = sent_row(path, id_tx);
  io.out << "id_tx " << id_tx << "\ntxid " << sent.txid << "\nsent note " << sent.id_note << "\n";
}

}  // namespace

// Tells the parser which options take no value; without an entry here, a switch would swallow the
// argument after it. The plural name belongs to init and the singular to keys. The known names
// stay empty because each command checks its own with allow_only. The static object is built once,
// so the returned reference stays valid.
const tools::OptionKinds& option_kinds() {
  static const tools::OptionKinds kinds{
      .known = {}, .flags = {"show-spending-keys", "show-spending-key"}, .repeatable = {}, .positionals = false};
  return kinds;
}

void run_command(const std::string& name, const Arguments& args, Streams& io) {
  if (name == "init") return init(args, io);
  if (name == "checkpoint") return checkpoint(args, io);
  if (name == "scan") return scan(args, io);
  if (name == "rewind") return rewind(args, io);
  if (name == "balance") return balance(args, io);
  if (name == "address") return address(args, io);
  if (name == "keys") return keys(args, io);
  if (name == "send") return send(args, io);
  if (name == "memo") return memo(args, io);
  if (name == "memos") return memos(args, io);
  // Reached only when no name matched, since each branch above returns; a new command needs its
  // own branch before this line.
  throw UsageError("unknown command " + name);
}

}  // namespace kvolt::wallet_cli
