// kvolt-chain: a test-network chain simulator that writes block cache
// databases for wallets to scan. See kText.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <limits>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.hpp"
#include "block_builder.hpp"
#include "chain_cache.hpp"
#include "database_file.hpp"
#include "reorganisation.hpp"
#include "keys/key_encoding.hpp"
#include "notes/memo.hpp"
#include "primitives/random.hpp"
#include "store/sqlite.hpp"
#include "tool_main.hpp"
#include "util/error.hpp"
#include "util/hex.hpp"

namespace {

using namespace kvolt;

// The defaults and record formats in this text are repeated in the code (Args, AddBlockArgs,
// print_tip, print_block), so a change to one of them has to be made in both places.
const tools::ToolText kText{"kvolt-chain",
                            R"(usage:
  kvolt-chain --cache FILE init [--height H] [--time T] [--tree HEX]
  kvolt-chain --cache FILE add-block [BLOCK OPTIONS] [TX OPTIONS] [--tx TX OPTIONS]...
  kvolt-chain --cache FILE reorg --depth K [--drop TXID]... [--move TXID:H]... [TX OPTIONS]...
  kvolt-chain --cache FILE tip
  kvolt-chain --cache FILE tx TXID
  kvolt-chain --help
)",
                            R"(
Writes test-network compact blocks into a block cache database.

init         Creates the tables compactblocks (height, data) and kvolt_chain_tips
             (the tool's own record of each block's time and tree) and records the
             start: height H (default 0), time T (default 1700000000) and the
             commitment tree at H (default the empty tree, 000000). No block is
             written at H: it is the checkpoint a wallet starts from, and the
             first block added is H+1. Prints "checkpoint height=H time=T tree=HEX".
add-block    Appends blocks at the next heights. Each block names the hash of the
             block below it as its prevHash (empty for the first block above the
             start).
reorg        Replaces the last K blocks by another branch at the same heights and
             times, as a reorganisation of the chain does: every new block has a
             fresh hash and names the one below it as its prevHash, so the branch
             forks at height tip - K. Each new block holds the transactions of the
             block it replaces, in order, except those --drop TXID leaves out and
             those --move TXID:H mines at height H of the new branch instead (after
             that block's own); TXIDs as the tool prints them. The transaction
             options (and --mine-db/--id-tx, --decoy-txs) add transactions at the end
             of the new branch's last block. Prints "fork H", then the new blocks
             as add-block does; a carried transaction's outputs print as
             "carried H I O position=P" (or "malformed H I O kind=carried").
tip          Prints the last height, its time and tree as init does.
tx           Prints, in hex, the full transaction whose txid (display order, as
             add-block prints it) is TXID, as a light-wallet server hands it to a
             wallet fetching its memos (importFullTransaction).

Block options:
  --count N          add N blocks of the same shape, each with fresh randomness (default 1)
  --time T           time of the first block (default: previous time + 75); later ones +75
  --decoy-txs N      after the transactions below, N more, each with one decoy
                     output and one spend of a random nullifier
  --print-tree       print the commitment tree after each block (also for reorg)
Transaction options (a block without any has no transactions; --tx starts the
next transaction of the block):
  --pay ADDR:VALUE[:MEMO]  an output paying VALUE pebbits to the Bech32 address
                     ADDR ("ktestquorvel...") with the memo text MEMO (may hold ':')
  --pay-hex ADDR:VALUE:HEX  the same with the memo's bytes in hex (up to 512,
                     text or not; a memo starting F6 00.. is "no memo")
  --decoys N         N outputs paying random values to fresh random addresses
  --bad-epk          a decoy output whose epk encodes no curve point
  --bad-cmu          a decoy output whose cmu is not canonical (cmu + r)
  --spend NFHEX      a spend of the 32-byte nullifier (64 hex digits)
  --decoy-spends N   N spends of random nullifiers
  --mine-raw HEX     a transaction of its own: the raw transaction HEX (as a
                     wallet stores it in transactions.raw) in compact form, with
                     its real txid, nullifiers and outputs
  --mine-db DATA --id-tx N
                     the same for the raw transaction of row N of the wallet
                     data database DATA

Notes are real: random rcm and esk, the full note encryption, of which the
compact output keeps the first 52 bytes of the ciphertext. Every transaction
is also kept in full in the cache's table transactions (txid, height, raw): a
version-4 transaction whose value commitments and keys are the identity,
whose proofs and signatures are zero bytes and whose lock time is random, or
a mined raw transaction as given; its txid is that of the full form. A transaction with a malformed
output has no full form and a random txid. Block hashes are random.
Malformed outputs are left out of the printed tree, as a wallet leaves them
out; positions count readable outputs only.

Output, one record per line (hex of bytes as stored; txids in display order, the
bytes reversed, as every tool and the library's log show them):
  block H time=T txs=N
  tx H I txid=HEX
  payment H I O to=ADDR value=V rcm=HEX cmu=HEX position=P
  mined H I O cmu=HEX position=P
  decoy H I O position=P
  malformed H I O kind=bad-epk|bad-cmu
  spend H I S nf=HEX
  tree H HEX                       (with --print-tree)
)"};

using tools::parse_hex;
using tools::parse_integer;
using tools::UsageError;

// ADDR:VALUE[:MEMO]; with memo_hex the memo is given as hexadecimal bytes
// (any bytes, text or not, up to 512).
chain::OutputPlan parse_payment(std::string_view spec, bool memo_hex = false) {
  // Only the first two colons split the text, so a memo keeps its own: in ADDR:5000:at 10:30, c1
  // is 4 and c2 is 9, the value is the 4 characters from index 5, and the memo is "at 10:30".
  const std::size_t c1 = spec.find(':');
  if (c1 == std::string_view::npos) throw UsageError("--pay needs ADDR:VALUE[:MEMO]");
  const std::size_t c2 = spec.find(':', c1 + 1);
  const std::string_view address = spec.substr(0, c1);
  const std::string_view value = spec.substr(c1 + 1, c2 == std::string_view::npos ? std::string_view::npos : c2 - c1 - 1);
  chain::OutputPlan plan;
  plan.kind = chain::OutputPlan::Kind::Payment;
  // A decoding failure arrives as a WalletError and leaves as a UsageError that quotes the
  // address, the same type the other argument checks here throw.
  try {
    plan.to = keys::decode_payment_address(keys::kPaymentAddressHrp, address);
  } catch (const WalletError& e) {
    throw UsageError("--pay address " + std::string(address) + ": " + e.what());
  }
  plan.value = parse_integer<std::uint64_t>(value, "--pay value");
  // Without a second colon plan.memo keeps its default. A trailing colon, as in ADDR:5000:, still
  // enters this block, with an empty memo.
  if (c2 != std::string_view::npos) {
    const std::string_view memo = spec.substr(c2 + 1);
    if (memo_hex) {
      plan.memo = notes::Memo::from_bytes(parse_hex(memo, "--pay-hex memo"));
    } else {
      // A text memo has to pass the UTF-8 check before it becomes a Memo. The hexadecimal form
      // skips the check because its bytes need not be text.
      const util::ByteSpan bytes(reinterpret_cast<const std::uint8_t*>(memo.data()), memo.size());
      notes::check_utf8(bytes);
      plan.memo = notes::Memo::from_bytes(bytes);
    }
  }
  return plan;
}

// Options shared by add-block and reorg, though count and time are accepted for add-block only.
// txs serves as a template that block_plans copies for each block. While the command line is
// parsed it is only appended to, which keeps the indices in mined_rows valid.
struct AddBlockArgs {
  std::size_t count = 1;
  // Empty means that add_blocks derives the time from the tip, which is not known until the cache
  // is open. An explicit 0 therefore stays distinct from no option.
  std::optional<std::uint32_t> time;
  std::size_t decoy_txs = 0;
  bool print_tree = false;
  std::string mine_db;
  std::vector<chain::TxPlan> txs;
  // (index in txs, id_tx) of each --id-tx: its raw bytes are read from
  // mine_db once the whole command line is known.
  std::vector<std::pair<std::size_t, std::int64_t>> mined_rows;
};

// transactions.raw of row id_tx of a wallet data database.
util::Bytes raw_transaction(const std::string& db_path, std::int64_t id_tx) {
  tools::require_database(db_path);
  store::Connection db(db_path);
  store::Statement select = db.prepare("SELECT raw FROM transactions WHERE id_tx = ?");
  store::Rows rows = select.query(id_tx);
  // A missing row and a row whose raw column is NULL are reported alike, since neither gives bytes
  // to mine. The column may be looked at only after next() has found a row, so the order of the
  // two tests matters.
  if (!rows.next() || rows.is_null(0))
    throw WalletError("no raw transaction in row " + std::to_string(id_tx) + " of " + db_path);
  return rows.get_blob(0);
}

// What the command line says, for all commands at once; fields of the commands not given keep
// their defaults. reorg.extra stays empty here: new transactions gather in add.txs, and reorg()
// turns them into extra.
struct Args {
  std::string cache;
  std::string command;
  // init
  std::int32_t height = 0;
  std::uint32_t time = 1700000000;
  // Stays text until run() parses it for init, by which time the cache has been opened.
  std::string tree_hex = "000000";
  AddBlockArgs add;  // also the new transactions of reorg
  chain::ReorgPlan reorg;
  // tx
  std::string txid;
};

// A txid as the tool prints it.
util::Bytes parse_txid(std::string_view text, const char* option) {
  util::Bytes txid = parse_hex(text, option);
  if (txid.size() != 32) throw UsageError(std::string(option) + " needs a txid of 64 hex digits");
  // Printed txids have their bytes reversed, so reversing again gives the stored order: text that
  // starts with 0102 becomes bytes that end with 02 01. reorganise compares the result directly
  // with the hashes in the old blocks.
  std::reverse(txid.begin(), txid.end());
  return txid;
}

// Walks the arguments once, from left to right, each option acting on the state gathered so far.
// The option branches test args.command, so an option must follow its command: "--height 5 init"
// is refused at --height. --cache is accepted before or after the command. Checks that need the
// whole line come after the loop.
Args parse_args(int argc, char** argv) {
  Args args;
  tools::ArgumentCursor in(argc, argv);
  // Gives the transaction that output and spend options add to, creating the first on demand, so
  // "--pay A" and "--tx --pay A" both make one transaction. Callers use the reference at once and
  // do not keep it, since a later emplace_back can move the elements.
  auto current_tx = [&]() -> chain::TxPlan& {
    if (args.add.txs.empty()) args.add.txs.emplace_back();
    return args.add.txs.back();
  };
  while (!in.done()) {
    const std::string_view a = in.next();
    // Worked out again for each argument, because the command may have been set by the one before.
    const bool makes_txs = args.command == "add-block" || args.command == "reorg";
    if (a == "--cache") {
      args.cache = in.value();
    } else if (args.command.empty() && (a == "init" || a == "add-block" || a == "reorg" || a == "tip" || a == "tx")) {
      // Taken once only: with the command set, a second command word falls through to the branches
      // below, so "tip init" ends as an unexpected argument.
      args.command = a;
    } else if (args.command == "tx" && args.txid.empty()) {
      // The first argument after tx other than --cache is taken as the TXID, whatever it looks
      // like; run() checks its digits and length.
      args.txid = a;
    } else if (args.command == "init" && a == "--height") {
      args.height = parse_integer<std::int32_t>(in.value(), "--height");
    } else if (args.command == "init" && a == "--time") {
      args.time = parse_integer<std::uint32_t>(in.value(), "--time");
    } else if (args.command == "init" && a == "--tree") {
      args.tree_hex = in.value();
    } else if (args.command == "reorg" && a == "--depth") {
      args.reorg.depth = parse_integer<std::int32_t>(in.value(), "--depth");
    } else if (args.command == "reorg" && a == "--drop") {
      args.reorg.drop.push_back(parse_txid(in.value(), "--drop"));
    } else if (args.command == "reorg" && a == "--move") {
      const std::string_view move = in.value();
      const std::size_t colon = move.find(':');
      if (colon == std::string_view::npos) throw UsageError("--move needs TXID:H");
      // Only the form is checked here. Whether the height lies in the new branch depends on the
      // tip, so reorganise checks that.
      args.reorg.moves.push_back(chain::TxMove{parse_txid(move.substr(0, colon), "--move"),
                                               parse_integer<std::int32_t>(move.substr(colon + 1), "--move height")});
    } else if (args.command == "add-block" && a == "--count") {
      args.add.count = parse_integer<std::size_t>(in.value(), "--count");
    } else if (args.command == "add-block" && a == "--time") {
      args.add.time = parse_integer<std::uint32_t>(in.value(), "--time");
    } else if (makes_txs && a == "--decoy-txs") {
      args.add.decoy_txs = parse_integer<std::size_t>(in.value(), "--decoy-txs");
    } else if (makes_txs && a == "--print-tree") {
      args.add.print_tree = true;
    } else if (makes_txs && a == "--tx") {
      args.add.txs.emplace_back();
    } else if (makes_txs && (a == "--pay" || a == "--pay-hex")) {
      current_tx().outputs.push_back(parse_payment(in.value(), a == "--pay-hex"));
    } else if (makes_txs && a == "--decoys") {
      const auto n = parse_integer<std::size_t>(in.value(), "--decoys");
      // A default OutputPlan is a decoy. With --decoys 0 the loop never calls current_tx, so the
      // option does not create a transaction.
      for (std::size_t k = 0; k < n; ++k) current_tx().outputs.push_back(chain::OutputPlan{});
    } else if (makes_txs && (a == "--bad-epk" || a == "--bad-cmu")) {
      chain::OutputPlan plan;
      plan.kind = a == "--bad-epk" ? chain::OutputPlan::Kind::BadEpk : chain::OutputPlan::Kind::BadCmu;
      current_tx().outputs.push_back(plan);
    } else if (makes_txs && a == "--spend") {
      util::Bytes nf = parse_hex(in.value(), "--spend");
      if (nf.size() != 32) throw UsageError("--spend needs 64 hex digits");
      // A nullifier keeps the byte order in which it was typed and is printed back the same way,
      // unlike a txid.
      current_tx().spends.push_back(std::move(nf));
    } else if (makes_txs && a == "--mine-raw") {
      // The raw bytes describe a whole transaction, so they get a new entry instead of joining the
      // current one.
      args.add.txs.emplace_back();
      args.add.txs.back().raw = parse_hex(in.value(), "--mine-raw");
    } else if (makes_txs && a == "--mine-db") {
      // Every --id-tx of a call reads from the same database, so a second path would be ambiguous.
      if (!args.add.mine_db.empty()) throw UsageError("--mine-db given twice");
      args.add.mine_db = in.value();
    } else if (makes_txs && a == "--id-tx") {
      const auto id = parse_integer<std::int64_t>(in.value(), "--id-tx");
      args.add.txs.emplace_back();
      // The entry appended above holds the transaction's place in the block until read_mined_rows
      // fills it. An index is recorded, not a pointer, because the vector may still grow: "--pay A
      // --id-tx 7" records (1, 7).
      args.add.mined_rows.emplace_back(args.add.txs.size() - 1, id);
    } else if (makes_txs && a == "--decoy-spends") {
      const auto n = parse_integer<std::size_t>(in.value(), "--decoy-spends");
      for (std::size_t k = 0; k < n; ++k) {
        util::Bytes nf(32);
        primitives::os_random().fill(nf);
        current_tx().spends.push_back(std::move(nf));
      }
    } else {
      throw UsageError("unexpected argument: " + std::string(a));
    }
  }
  if (args.command.empty()) throw UsageError("no command given");
  // Only the lower bound can be tested without the cache; reorganise checks that the depth does
  // not reach below the start.
  if (args.command == "reorg" && args.reorg.depth < 1) throw UsageError("reorg needs --depth K, at least 1");
  if (args.cache.empty()) throw UsageError("--cache FILE is required");
  if (args.command == "tx" && args.txid.empty()) throw UsageError("tx needs a TXID");
  // The two options may come in either order, so their pairing can be tested only once all
  // arguments are read.
  if (!args.add.mine_db.empty() && args.add.mined_rows.empty()) throw UsageError("--mine-db DATA needs --id-tx N");
  if (args.add.mine_db.empty() && !args.add.mined_rows.empty()) throw UsageError("--id-tx N needs --mine-db DATA");
  return args;
}

void print_tip(const char* label, const chain::ChainTip& tip) {
  std::cout << label << " height=" << tip.height << " time=" << tip.time
            << " tree=" << util::to_hex(tip.tree.to_bytes()) << "\n";
}

// Called only for outputs that are not readable. Kinds without a case of their own print as
// bad-cmu, so a new kind that can be unreadable needs a case here.
const char* malformed_kind(chain::OutputPlan::Kind kind) {
  switch (kind) {
    case chain::OutputPlan::Kind::BadEpk: return "bad-epk";
    case chain::OutputPlan::Kind::Carried: return "carried";
    default: return "bad-cmu";
  }
}

// Prints in two passes: every transaction with its spends from the compact block, then the outputs
// from the builder's records. Output lines therefore follow all the tx lines, and a reader has to
// match them by the transaction index I, not by their place in the text.
void print_block(const chain::BuiltBlock& built, bool print_tree) {
  const auto height = static_cast<std::int64_t>(built.block.height);
  std::cout << "block " << height << " time=" << built.block.time << " txs=" << built.block.vtx.size() << "\n";
  for (std::size_t t = 0; t < built.block.vtx.size(); ++t) {
    const compact::CompactTx& tx = built.block.vtx[t];
    std::cout << "tx " << height << " " << t << " txid=" << util::to_hex_reversed(tx.hash) << "\n";
    for (std::size_t s = 0; s < tx.spends.size(); ++s) {
      std::cout << "spend " << height << " " << t << " " << s << " nf=" << util::to_hex(tx.spends[s].nf) << "\n";
    }
  }
  for (const chain::OutputRecord& r : built.outputs) {
    const std::string where = std::to_string(height) + " " + std::to_string(r.tx) + " " + std::to_string(r.index);
    // This test must come first, because the other branches dereference r.position and an
    // unreadable output takes no position. On an empty tree, a decoy, a bad-cmu output and a
    // payment get position 0, none and position 1.
    if (!r.made.readable) {
      std::cout << "malformed " << where << " kind=" << malformed_kind(r.kind) << "\n";
    } else if (r.kind == chain::OutputPlan::Kind::Payment) {
      std::cout << "payment " << where
                << " to=" << keys::encode_payment_address(keys::kPaymentAddressHrp, r.made.to)
                << " value=" << r.made.note.value << " rcm=" << util::to_hex(r.made.note.rcm.to_bytes())
                << " cmu=" << util::to_hex(r.made.output.cmu) << " position=" << *r.position << "\n";
    } else if (r.kind == chain::OutputPlan::Kind::Mined) {
      std::cout << "mined " << where << " cmu=" << util::to_hex(r.made.output.cmu) << " position=" << *r.position
                << "\n";
    } else if (r.kind == chain::OutputPlan::Kind::Carried) {
      std::cout << "carried " << where << " position=" << *r.position << "\n";
    } else {
      std::cout << "decoy " << where << " position=" << *r.position << "\n";
    }
  }
  if (print_tree) std::cout << "tree " << height << " " << util::to_hex(built.tree.to_bytes()) << "\n";
}

// The transactions of one block made from the options: those given, then
// --decoy-txs more, each with one decoy output and one spend of a random
// nullifier.
std::vector<chain::TxPlan> block_plans(const AddBlockArgs& add, primitives::RandomSource& rng) {
  // Works on a copy, so the template stays as given and each call draws new nullifiers for the
  // decoys. Two given transactions with --decoy-txs 3 make five plans, the decoys at indices 2 to
  // 4.
  std::vector<chain::TxPlan> plans = add.txs;
  for (std::size_t k = 0; k < add.decoy_txs; ++k) {
    chain::TxPlan decoy;
    decoy.spends.push_back(util::Bytes(32));
    rng.fill(decoy.spends.back());
    decoy.outputs.push_back(chain::OutputPlan{});
    plans.push_back(std::move(decoy));
  }
  return plans;
}

// Fills in the entries that --id-tx left without raw bytes. It has to run before block_plans
// copies add.txs, or the copies would lack them. Without any --id-tx the loop is empty and no
// wallet database is opened.
void read_mined_rows(AddBlockArgs& add) {
  for (const auto& [index, id_tx] : add.mined_rows) add.txs[index].raw = raw_transaction(add.mine_db, id_tx);
}

// Takes the options by value because read_mined_rows changes them, while run() holds them as
// const.
void add_blocks(chain::ChainCache& cache, AddBlockArgs add) {
  read_mined_rows(add);
  primitives::RandomSource& rng = primitives::os_random();
  // One transaction for all blocks of the call: a failure stores none of them.
  store::Transaction db_tx(cache.connection());
  // The tip is read once and later times are counted from it: after a tip at 1700000000, three
  // blocks get 1700000075, 1700000150 and 1700000225. With --time T the first block gets T itself.
  std::uint32_t time = add.time.value_or(cache.tip().time + 75);
  for (std::size_t n = 0; n < add.count; ++n, time += 75) {
    // The plans are made anew for each block, and each add_block extends the chain that the next
    // one builds on.
    print_block(cache.add_block(time, block_plans(add, rng), rng), add.print_tree);
  }
  // Reached only when every block has been built. The block lines are printed before this point,
  // so they stand for stored blocks only if the commit succeeds too.
  db_tx.commit();
}

void reorg(chain::ChainCache& cache, AddBlockArgs add, chain::ReorgPlan plan) {
  read_mined_rows(add);
  primitives::RandomSource& rng = primitives::os_random();
  plan.extra = block_plans(add, rng);
  // Spans both the dropping of the old blocks and the adding of the new ones, so a failure in
  // between leaves the old branch in place.
  store::Transaction db_tx(cache.connection());
  const std::vector<chain::BuiltBlock> branch = chain::reorganise(cache, plan, rng);
  // The new branch is as long as the old one, so the tip is back at its former height and the
  // subtraction still gives the fork: tip 105 and depth 3 print "fork 102", followed by blocks 103
  // to 105.
  std::cout << "fork " << cache.tip().height - plan.depth << "\n";
  for (const chain::BuiltBlock& built : branch) print_block(built, add.print_tree);
  db_tx.commit();
}

int run(const Args& args) {
  chain::ChainCache cache(args.cache);
  if (args.command == "init") {
    const util::Bytes tree_bytes = parse_hex(args.tree_hex, "--tree");
    util::ByteReader reader(tree_bytes);
    chain::ChainTip start{args.height, args.time, notes::CommitmentTree::read(reader)};
    cache.init(start);
    print_tip("checkpoint", start);
  } else if (args.command == "tip") {
    print_tip("checkpoint", cache.tip());
  } else if (args.command == "reorg") {
    reorg(cache, args.add, args.reorg);
  } else if (args.command == "tx") {
    util::Bytes txid = parse_hex(args.txid, "TXID");
    if (txid.size() != 32) throw UsageError("TXID needs 64 hex digits");
    std::reverse(txid.begin(), txid.end());
    // The lookup takes the txid in stored order, hence the reversal above. An empty result becomes
    // an error, so a caller does not mistake a blank line for a transaction.
    const std::optional<util::Bytes> raw = cache.full_transaction(txid);
    if (!raw) throw WalletError("the cache holds no transaction " + args.txid);
    std::cout << util::to_hex(*raw) << "\n";
  } else {
    // parse_args lets only five command words through, so what remains here is add-block.
    add_blocks(cache, args.add);
  }
  return 0;
}

}  // namespace

// Parsing runs inside the lambda, so its exceptions reach run_tool in the same way as those of
// run(). The cache is not opened until the whole command line has been accepted.
int main(int argc, char** argv) {
  return tools::run_tool(kText, [&] { return run(parse_args(argc, argv)); });
}
