// End to end: kvolt-chain (run as a program) writes a cache of a few hundred
// blocks paying two accounts of one seed among decoys and malformed outputs;
// the wallet scans it, and everything it recorded is checked against what the
// tool printed: the tree after every block, every payment's note, balances.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compact/compact_formats.hpp"
#include "notes/commitment_tree.hpp"
#include "keys/diversifier_search.hpp"
#include "keys/extended_key.hpp"
#include "keys/key_encoding.hpp"
#include "store/init.hpp"
#include "store/queries.hpp"
#include "primitives/sha256.hpp"
#include "store/scan_loop.hpp"
#include "support/run_program.hpp"
#include "support/sqlite_rows.hpp"
#include "support/temp_dir.hpp"
#include "support/test_support.hpp"
#include "transaction/serialize.hpp"
#include "util/hex.hpp"

namespace kvolt::chain {
namespace {

using kvolt::test::raw_sql;
using kvolt::test::TempDir;

// Runs kvolt-chain with args; returns its standard output, failing the test
// when it exits with another status than expected.
std::string run_tool(const std::string& args, int expected_status = 0) {
  const auto r = kvolt::test::run_program(std::string(KVOLT_CHAIN_EXE) + " " + args);
  EXPECT_EQ(r.status, expected_status) << args << ": " << r.err;
  return r.out;
}

// key=value fields of one output line.
std::map<std::string, std::string> fields_of(std::istringstream& line) {
  std::map<std::string, std::string> out;
  std::string word;
  while (line >> word) {
    const auto eq = word.find('=');
    if (eq != std::string::npos) out[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return out;
}

struct Payment {
  int height;
  std::string to, value, rcm;
};

// What the tool said it wrote, accumulated over several runs.
struct ToolLog {
  std::map<int, std::string> trees;
  std::vector<Payment> payments;
  std::map<int, std::vector<std::string>> txids;  // per height, in tx order
  int malformed = 0;

  void read(const std::string& output) {
    std::istringstream lines(output);
    std::string text;
    while (std::getline(lines, text)) {
      std::istringstream line(text);
      std::string kind;
      int height = 0;
      line >> kind >> height;
      if (kind == "tree") {
        line >> trees[height];
      } else if (kind == "payment") {
        int tx = 0, index = 0;
        line >> tx >> index;
        auto f = fields_of(line);
        payments.push_back({height, f["to"], f["value"], f["rcm"]});
      } else if (kind == "tx") {
        int index = 0;
        line >> index;
        txids[height].push_back(fields_of(line)["txid"]);
      } else if (kind == "malformed") {
        ++malformed;
      }
    }
  }
};

struct Account {
  keys::ExtendedFullViewingKey xfvk;
  std::string address;
};

TEST(KvoltChain, WalletScanAgreesWithTheTool) {
  TempDir dir;
  const std::string cache = dir.file("cache.db"), data = dir.file("data.db");
  const std::string c = "--cache " + cache + " ";

  const std::vector<std::uint8_t> seed(32, 0x5a);
  std::vector<Account> accounts;
  std::vector<store::AccountKeys> stored;
  for (std::uint32_t a = 0; a < 2; ++a) {
    auto xfvk = keys::ExtendedFullViewingKey::from_spending_key(keys::account_spending_key(seed, a));
    accounts.push_back({xfvk, keys::encode_payment_address(keys::kPaymentAddressHrp, keys::default_address(xfvk).address)});
    stored.push_back({keys::encode_extended_full_viewing_key(keys::kExtendedFullViewingKeyHrp, xfvk), accounts.back().address});
  }
  const std::string& a0 = accounts[0].address;
  const std::string& a1 = accounts[1].address;

  // The checkpoint printed by init is what the wallet starts from.
  std::istringstream checkpoint(run_tool(c + "init --height 20000 --time 1710000000"));
  std::string label;
  checkpoint >> label;
  auto cp = fields_of(checkpoint);
  ASSERT_EQ(label, "checkpoint");
  ASSERT_EQ(cp["height"], "20000");
  store::init_data_database(data);
  store::init_accounts_table(data, stored);
  store::init_blocks_table(data, 20000, 1710000000, kvolt::test::from_hex(cp["tree"]));

  // Most blocks come before the wallet has notes: every later block costs one
  // witness root per note.
  ToolLog log;
  log.read(run_tool(c + "add-block --count 250 --decoy-txs 1 --print-tree"));
  log.read(run_tool(c + "add-block --pay " + a0 + ":150000:hello:world --pay " + a1 +
                    ":20000 --decoys 2 --bad-epk --tx --bad-cmu --pay " + a1 + ":333 --decoy-spends 1 --print-tree"));
  log.read(run_tool(c + "add-block --count 10 --pay " + a0 + ":1000 --decoys 1 --tx --pay " + a1 +
                    ":7 --decoy-txs 1 --print-tree"));
  log.read(run_tool(c + "add-block --count 40 --decoy-txs 2 --print-tree"));
  ASSERT_EQ(log.trees.size(), 301u);
  ASSERT_EQ(log.payments.size(), 3u + 20u);
  ASSERT_EQ(log.malformed, 2);

  store::scan_cached_blocks(cache, data);

  // Every height from the checkpoint to the top, each with the tool's tree.
  const int top = 20301;
  EXPECT_EQ(raw_sql(data, "SELECT MIN(height), MAX(height), COUNT(*) FROM blocks")[0],
            "20000|" + std::to_string(top) + "|302");
  for (const auto& row : raw_sql(data, "SELECT height, lower(hex(quorvel_tree)) FROM blocks WHERE height > 20000")) {
    const int height = std::stoi(row.substr(0, row.find('|')));
    EXPECT_EQ(row.substr(row.find('|') + 1), log.trees.at(height)) << "tree after block " << height;
  }

  // Every payment arrived as a note with its value and rcm, and nothing else.
  std::multiset<std::string> paid, received;
  std::int64_t balance[2] = {0, 0}, verified[2] = {0, 0};
  const int anchor = top + 1 - 10;
  for (const Payment& p : log.payments) {
    const int account = p.to == a0 ? 0 : 1;
    paid.insert(std::to_string(account) + "|" + p.value + "|" + p.rcm);
    balance[account] += std::stoll(p.value);
    if (p.height <= anchor) verified[account] += std::stoll(p.value);
  }
  for (const auto& row : raw_sql(data, "SELECT account, value, lower(hex(rcm)) FROM received_notes")) received.insert(row);
  EXPECT_EQ(received, paid);
  for (std::uint32_t a = 0; a < 2; ++a) {
    EXPECT_EQ(store::get_balance(data, a), balance[a]) << "account " << a;
    EXPECT_EQ(store::get_verified_balance(data, a), verified[a]) << "account " << a;
  }
  // The last payments (block 20261) are long confirmed; make the anchor bite
  // with a fresh payment.
  log.read(run_tool(c + "add-block --pay " + a1 + ":5 --print-tree"));

  // Spend account 0's note of 150000 with change back to it, then let it age.
  const std::string nf = raw_sql(data, "SELECT lower(hex(nf)) FROM received_notes WHERE value = 150000")[0];
  log.read(run_tool(c + "add-block --decoys 1 --tx --spend " + nf + " --pay " + a0 + ":149000 --pay " + a1 +
                    ":990 --print-tree"));
  log.read(run_tool(c + "add-block --count 3 --print-tree"));
  store::scan_cached_blocks(cache, data);

  const int spend_height = top + 2;
  // The tool shows txids in display order: the stored bytes reversed.
  util::Bytes txid = test::from_hex(log.txids.at(spend_height).at(1));
  std::reverse(txid.begin(), txid.end());
  const std::string spender = util::to_hex(txid);
  EXPECT_EQ(raw_sql(data, "SELECT lower(hex(t.txid)), t.block, t.tx_index FROM received_notes n "
                        "JOIN transactions t ON t.id_tx = n.spent WHERE n.nf = x'" + nf + "'")[0],
            spender + "|" + std::to_string(spend_height) + "|1");
  EXPECT_EQ(raw_sql(data, "SELECT account, is_change FROM received_notes n JOIN transactions t ON t.id_tx = n.tx "
                        "WHERE lower(hex(t.txid)) = '" + spender + "' ORDER BY output_index"),
            (std::vector<std::string>{"0|1", "1|0"}));
  EXPECT_EQ(store::get_balance(data, 0), balance[0] - 150000 + 149000);
  EXPECT_EQ(store::get_balance(data, 1), balance[1] + 5 + 990);
  // Anchor is now top + 5 + 1 - 10: the 5 and the change are too recent.
  EXPECT_EQ(store::get_verified_balance(data, 0), verified[0] - 150000);
  EXPECT_EQ(store::get_verified_balance(data, 1), verified[1]);
  for (const auto& row : raw_sql(data, "SELECT height, lower(hex(quorvel_tree)) FROM blocks WHERE height > " + std::to_string(top))) {
    const int height = std::stoi(row.substr(0, row.find('|')));
    EXPECT_EQ(row.substr(row.find('|') + 1), log.trees.at(height)) << "tree after block " << height;
  }
}

// Every transaction the tool puts in a block is kept in full, under the txid
// the block names; one with a malformed output has no full form.
TEST(KvoltChain, KeepsEveryTransactionInFull) {
  TempDir dir;
  const std::string c = "--cache " + dir.file("cache.db") + " ";
  const std::string to =
      keys::encode_payment_address(keys::kPaymentAddressHrp, keys::default_address(keys::ExtendedFullViewingKey::from_spending_key(
                                                                  keys::account_spending_key(std::vector<std::uint8_t>(32, 1), 0)))
                                                                  .address);
  run_tool(c + "init --height 7");
  ToolLog log;
  log.read(run_tool(c + "add-block --pay " + to + ":5:hi --decoys 2 --tx --decoy-spends 2 --tx --bad-epk --tx"));
  const std::vector<std::string>& txids = log.txids.at(8);
  ASSERT_EQ(txids.size(), 4u);
  for (std::size_t t : {0u, 1u, 3u}) {
    std::string hex = run_tool(c + "tx " + txids[t]);
    ASSERT_TRUE(hex.ends_with("\n"));
    hex.pop_back();
    const util::Bytes raw = test::from_hex(hex);
    const transaction::TransactionData data = transaction::parse(raw);
    EXPECT_EQ(util::to_hex_reversed(primitives::double_sha256(raw)), txids[t]);
    EXPECT_EQ(data.shielded_outputs.size(), t == 0 ? 3u : 0u);
    EXPECT_EQ(data.shielded_spends.size(), t == 1 ? 2u : 0u);
  }
  const auto missing = kvolt::test::run_program(std::string(KVOLT_CHAIN_EXE) + " " + c + "tx " + txids[2]);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "kvolt-chain: the cache holds no transaction " + txids[2] + "\n");
  EXPECT_EQ(raw_sql(dir.file("cache.db"), "SELECT COUNT(*), MIN(height) FROM transactions")[0], "3|8");
}

TEST(KvoltChain, RejectsBadInputWithoutWriting) {
  TempDir dir;
  const std::string c = "--cache " + dir.file("cache.db") + " ";
  run_tool(c + "add-block", 1);  // not initialised
  run_tool(c + "init --height 5");
  run_tool(c + "init --height 5", 1);  // only once
  run_tool(c + "add-block --pay ktestquorvel1qqqq:5", 2);
  run_tool(c + "add-block --spend 00ff", 2);
  run_tool(c + "add-block --frobnicate", 2);
  // Mining from a wallet database takes both options, in either order.
  run_tool(c + "add-block --mine-db " + dir.file("data.db"), 2);
  run_tool(c + "add-block --id-tx 1", 2);
  run_tool(c + "add-block --id-tx 1 --mine-db " + dir.file("data.db"), 1);  // and never creates it
  EXPECT_FALSE(std::filesystem::exists(dir.file("data.db")));
  EXPECT_NE(run_tool("--help").find("add-block"), std::string::npos);
  EXPECT_EQ(run_tool(c + "tip").substr(0, 25), "checkpoint height=5 time=");  // nothing was added
}

// reorg: the replaced blocks keep their heights and times, get fresh hashes
// chained by prevHash, and keep their transactions less the dropped and moved
// ones; what it cannot do it refuses, leaving the cache as it was.
TEST(KvoltChain, ReorgReplacesTheLastBlocksWithAChainedBranch) {
  TempDir dir;
  const std::string cache = dir.file("cache.db");
  const std::string c = "--cache " + cache + " ";
  run_tool(c + "init --height 5");
  ToolLog old;
  old.read(run_tool(c + "add-block --count 2 --decoy-txs 1"));                // 6, 7
  old.read(run_tool(c + "add-block --decoys 1 --tx --decoys 2 --print-tree"));  // 8
  old.read(run_tool(c + "add-block --decoy-txs 1 --print-tree"));              // 9
  auto blocks = [&] {
    std::map<int, compact::CompactBlock> out;
    for (const std::string& row : raw_sql(cache, "SELECT height, hex(data) FROM compactblocks ORDER BY height")) {
      out[std::stoi(row.substr(0, row.find('|')))] =
          compact::decode_compact_block(kvolt::test::from_hex(row.substr(row.find('|') + 1)));
    }
    return out;
  };
  const auto before = blocks();
  auto txid = [](const compact::CompactTx& tx) { return util::to_hex_reversed(tx.hash); };

  const std::vector<std::pair<std::string, int>> refused = {
      {"reorg --depth 5", 1},                                   // the chain holds 4 blocks above its start
      {"reorg --depth 2 --drop " + std::string(64, '0'), 1},    // in none of the replaced blocks
      {"reorg --depth 2 --move " + txid(before.at(8).vtx[0]) + ":7", 1},  // outside the new branch
      {"reorg --depth 0", 2},
      {"reorg --depth 1 --count 2", 2},
  };
  for (const auto& [args, status] : refused) {
    run_tool(c + args, status);
    EXPECT_EQ(raw_sql(cache, "SELECT height, hex(data) FROM compactblocks ORDER BY height").size(), 4u) << args;
    EXPECT_EQ(blocks().at(9).hash, before.at(9).hash) << args;
  }

  ToolLog now;
  const std::string out = run_tool(c + "reorg --depth 2 --drop " + txid(before.at(8).vtx[1]) + " --move " +
                                   txid(before.at(8).vtx[0]) + ":9 --print-tree");
  EXPECT_TRUE(out.starts_with("fork 7\n")) << out;
  now.read(out);
  const auto after = blocks();
  ASSERT_EQ(after.size(), 4u);
  EXPECT_TRUE(after.at(6).prevHash.empty());
  for (int h = 7; h <= 9; ++h) EXPECT_EQ(after.at(h).prevHash, after.at(h - 1).hash) << h;
  for (int h = 6; h <= 7; ++h) EXPECT_EQ(after.at(h).hash, before.at(h).hash) << h;
  for (int h = 8; h <= 9; ++h) {
    EXPECT_NE(after.at(h).hash, before.at(h).hash) << h;
    EXPECT_EQ(after.at(h).time, before.at(h).time) << h;
  }
  EXPECT_TRUE(after.at(8).vtx.empty());
  // Block 9's own transaction, then the one moved from 8, with its outputs as
  // they were; the tree no longer holds the dropped transaction's two.
  ASSERT_EQ(after.at(9).vtx.size(), 2u);
  EXPECT_EQ(after.at(9).vtx[0].hash, before.at(9).vtx[0].hash);
  EXPECT_EQ(after.at(9).vtx[1].hash, before.at(8).vtx[0].hash);
  EXPECT_EQ(after.at(9).vtx[1].outputs[0].cmu, before.at(8).vtx[0].outputs[0].cmu);
  EXPECT_EQ(now.txids.at(9), (std::vector<std::string>{txid(before.at(9).vtx[0]), txid(before.at(8).vtx[0])}));
  EXPECT_EQ(run_tool(c + "tip"), "checkpoint height=9 time=" + std::to_string(before.at(9).time) + " tree=" +
                                     now.trees.at(9) + "\n");
  auto leaves = [](const std::string& hex) {
    const util::Bytes bytes = kvolt::test::from_hex(hex);
    util::ByteReader reader(bytes);
    return notes::CommitmentTree::read(reader).size();
  };
  EXPECT_EQ(leaves(old.trees.at(9)), 6u);
  EXPECT_EQ(leaves(now.trees.at(9)), 4u);
}

}  // namespace
}  // namespace kvolt::chain
