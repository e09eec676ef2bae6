// The scan loop against the independently computed scan-basic vectors, and
// its failure, resumption, pruning and expiry behaviour on small caches made
// here. Database contents are read back with the plain SQLite C API.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "block_builder.hpp"
#include "chain_cache.hpp"
#include "keys/diversifier_search.hpp"
#include "keys/extended_key.hpp"
#include "keys/key_encoding.hpp"
#include "notes/incremental_witness.hpp"
#include "store/init.hpp"
#include "store/queries.hpp"
#include "store/scan_loop.hpp"
#include "store_fixture.hpp"
#include "support/test_support.hpp"
#include "util/error.hpp"
#include "util/hex.hpp"
#include "support/seeded_random.hpp"

namespace kvolt::store {
namespace {

using test::raw_sql;
using test::raw_value;
using test::TempDir;
using test::dump;
using test::error_of;

// Runs scan_cached_blocks on throwaway cache and data databases, then checks the tables it leaves
// with raw SQL. ScanBasic sets up the prepared vectors, while Wallet grows a chain of its own for
// the pruning tests. Both create the data database first, then its accounts, then the checkpoint
// block that the first scanned block must follow. Tests that need a half-finished scan call
// scan_until, change rows in either database and scan again; a later scan continues from the last
// block stored in the data database.
constexpr const char* kScanBasic = "scan-basic.expected.json";

// Wraps the query as a scalar subquery, so it must select one column, have no trailing semicolon,
// and only its first row counts. A query that finds no row gives an empty string, the same as an
// empty blob.
std::string lower_hex_of(const std::string& db, const std::string& sql) { return raw_value(db, "SELECT lower(hex((" + sql + ")))"); }

// A wallet data database with the scan-basic accounts and checkpoint, and a
// private copy of the scan-basic cache.
struct ScanBasic {
  // Must stay the first member: the initialisers of cache and data call dir.file, and members are
  // initialised in declaration order.
  TempDir dir;
  std::string cache = dir.file("cache.db");
  std::string data = dir.file("data.db");
  nlohmann::json expected = kvolt::test::load_vector(kScanBasic);

  ScanBasic() {
    // Tests damage or delete their cache, so each one works on a copy and the shared vector file
    // stays as it was.
    std::filesystem::copy_file(kvolt::test::vector_path("scan-basic.cache.db"), cache);
    init_data_database(data);
    std::vector<AccountKeys> accounts;
    for (const auto& a : expected["accounts"]) accounts.push_back({a["extfvk"], a["address"]});
    init_accounts_table(data, accounts);
    // The checkpoint gives the scan its starting point: the next block must have this height plus
    // one, and its outputs are added to this tree.
    const auto& cp = expected["checkpoint"];
    init_blocks_table(data, cp["height"].get<std::int32_t>(), cp["time"].get<std::uint32_t>(),
                      kvolt::test::from_hex(cp["tree"].get<std::string>()));
  }
};

TEST(ScanLoop, ScanBasicMatchesTheVectors) {
  ScanBasic w;
  const auto& e = w.expected;

  // Balances after every block, read while the scan goes on.
  std::map<std::int32_t, std::vector<std::pair<std::int64_t, std::int64_t>>> seen;
  // The callback reads balances back from the data database, so it depends on one commit per
  // block. With larger batches, several heights would all see the balances at the end of their
  // batch.
  scan_cached_blocks(
      w.cache, w.data,
      [&](std::int32_t height) {
        // The position in the vector is the account number, and each pair holds the balance first
        // and the verified balance second. The checks below rely on both.
        for (std::uint32_t a = 0; a < 2; ++a) seen[height].push_back({get_balance(w.data, a), get_verified_balance(w.data, a)});
      },
      test::each_block_committed());

  // Blocks: checkpoint, then every block with its time and tree.
  EXPECT_EQ(raw_value(w.data, "SELECT COUNT(*) FROM blocks"), std::to_string(1 + e["count"].get<int>()));
  for (const auto& b : e["blocks"]) {
    const std::string h = std::to_string(b["height"].get<int>());
    EXPECT_EQ(raw_value(w.data, "SELECT time FROM blocks WHERE height = " + h), std::to_string(b["time"].get<std::int64_t>()));
    EXPECT_EQ(lower_hex_of(w.data, "SELECT quorvel_tree FROM blocks WHERE height = " + h), b["tree"].get<std::string>())
        << "tree after block " << h;
    for (const auto& bal : b["balances"]) {
      const auto a = bal["account"].get<std::size_t>();
      // The at() call throws if the callback never reported this height, so a skipped progress
      // call fails the test too. Amounts are strings in the vectors, hence the parsing.
      EXPECT_EQ(seen.at(b["height"].get<int>())[a].first, std::stoll(bal["balance"].get<std::string>())) << h;
      EXPECT_EQ(seen.at(b["height"].get<int>())[a].second, std::stoll(bal["verified_balance"].get<std::string>())) << h;
    }
  }
  EXPECT_EQ(lower_hex_of(w.data, "SELECT quorvel_tree FROM blocks WHERE height = 1030"), e["final"]["tree"].get<std::string>());

  // Wallet transactions: exactly the expected ones, mined where expected.
  EXPECT_EQ(raw_value(w.data, "SELECT COUNT(*) FROM transactions"), std::to_string(e["wallet_txs"].size()));
  for (const auto& t : e["wallet_txs"]) {
    // Height and index are joined into one text, such as "1012|0", so a single comparison covers
    // both. A transaction that was not stored gives no such text.
    EXPECT_EQ(raw_value(w.data, "SELECT block || '|' || tx_index FROM transactions WHERE lower(hex(txid)) = '" +
                                    t["txid"].get<std::string>() + "'"),
              std::to_string(t["height"].get<int>()) + "|" + std::to_string(t["tx_index"].get<int>()));
  }

  // Received notes in the order they were found, with every stored value.
  std::map<std::string, nlohmann::json> by_place;
  // The vectors group notes by account, but the table lists them in the order found. The key
  // "height/tx_index/output_index" names one output of the chain and is built the same way in the
  // SQL below, so either side can look up the other.
  for (const auto& a : e["accounts"]) {
    for (const auto& n : a["notes"]) {
      by_place[std::to_string(n["height"].get<int>()) + "/" + std::to_string(n["tx_index"].get<int>()) + "/" +
               std::to_string(n["output_index"].get<int>())] = n;
    }
  }
  // The LEFT JOIN keeps notes that no transaction spends; the CASE then gives them the word
  // "unspent" where a NULL would stand. Ordering by id_note gives the order in which rows were
  // inserted.
  const auto rows = raw_sql(w.data,
                            "SELECT n.id_note, t.block || '/' || t.tx_index || '/' || n.output_index, n.account, "
                            "lower(hex(n.diversifier)), n.value, lower(hex(n.rcm)), lower(hex(n.nf)), n.is_change, "
                            "quote(n.memo), CASE WHEN s.txid IS NULL THEN 'unspent' ELSE lower(hex(s.txid)) END FROM received_notes n "
                            "JOIN transactions t ON t.id_tx = n.tx LEFT JOIN transactions s ON s.id_tx = n.spent "
                            "ORDER BY n.id_note");
  // A fatal check, because the loop uses the row number to index the expected order.
  ASSERT_EQ(rows.size(), e["received_notes_order"].size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& order = e["received_notes_order"][i];
    const std::string place = std::to_string(order["height"].get<int>()) + "/" + std::to_string(order["tx_index"].get<int>()) +
                              "/" + std::to_string(order["output_index"].get<int>());
    const nlohmann::json& n = by_place.at(place);
    // The id is taken from the row itself, so its value is not checked. It serves to find the
    // note's witnesses below.
    const std::string id = rows[i].substr(0, rows[i].find('|'));
    const std::string spent = n["spent"].is_null() ? "unspent" : n["spent"]["txid"].get<std::string>();
    // quote() turns an unset memo into the word NULL, so this also checks that the scan stored no
    // memo.
    EXPECT_EQ(rows[i], id + "|" + place + "|" + std::to_string(order["account"].get<int>()) + "|" +
                           n["diversifier"].get<std::string>() + "|" + n["value"].get<std::string>() + "|" +
                           n["rcm"].get<std::string>() + "|" + n["nf"].get<std::string>() + "|" +
                           (n["is_change"].get<bool>() ? "1" : "0") + "|NULL|" + spent);

    // One witness per block from the note's own block on, byte for byte.
    const auto witnesses = raw_sql(w.data, "SELECT block, lower(hex(witness)) FROM quorvel_witnesses WHERE note = " + id +
                                               " ORDER BY block");
    // The loop below walks only the stored rows and would not notice a missing block, so the
    // counts must agree first.
    ASSERT_EQ(witnesses.size(), n["witnesses"].size()) << place;
    for (const auto& row : witnesses) {
      const std::string block = row.substr(0, row.find('|'));
      EXPECT_EQ(row.substr(row.find('|') + 1), n["witnesses"][block].get<std::string>()) << place << " at " << block;
    }
    const auto final_bytes = kvolt::test::from_hex(n["witness_final"].get<std::string>());
    util::ByteReader reader(final_bytes);
    // This position is parsed from the expected bytes, not from the database. The next check ties
    // it to the wallet by requiring the newest stored witness to be those same bytes.
    EXPECT_EQ(notes::IncrementalWitness::read(reader).position(), std::stoull(n["position"].get<std::string>()));
    EXPECT_EQ(witnesses.back().substr(witnesses.back().find('|') + 1), n["witness_final"].get<std::string>());
  }

  for (const auto& a : e["accounts"]) {
    const auto acct = a["account"].get<std::uint32_t>();
    EXPECT_EQ(get_balance(w.data, acct), std::stoll(a["balance"].get<std::string>()));
    EXPECT_EQ(get_verified_balance(w.data, acct), std::stoll(a["verified_balance"].get<std::string>()));
  }

  // A second scan without new blocks changes nothing.
  const auto before = dump(w.data);
  // The whole database is compared, so a row written twice or a witness added again would show in
  // any table.
  scan_cached_blocks(w.cache, w.data);
  EXPECT_EQ(dump(w.data), before);
}

// A cache holding empty blocks (zero-length data) at the given heights.
void write_empty_blocks(const std::string& cache, const std::vector<int>& heights) {
  // Creates the table as well, so the cache file must not have one yet.
  std::string sql = "CREATE TABLE compactblocks (height INTEGER PRIMARY KEY, data BLOB);";
  // A zero-length protobuf message is valid and has all fields at their defaults. The heights in
  // the error messages below therefore come from the height column, not from the block data.
  for (int h : heights) sql += "INSERT INTO compactblocks VALUES (" + std::to_string(h) + ", x'');";
  raw_sql(cache, sql);
}

TEST(ScanLoop, HeightGapStopsAfterTheBlocksBeforeIt) {
  struct Case {
    // Without a checkpoint the blocks table stays empty, and the scan expects the chain to begin
    // at height 1.
    std::optional<int> checkpoint;
    std::vector<int> cache;
    std::string message;
    std::string blocks_after;
  };
  // In the second case 101 and 102 follow the checkpoint at 100 and are stored; then 103 is
  // expected but 104 is met. The result lists the checkpoint too, since it is a row of the blocks
  // table.
  const std::vector<Case> cases = {
      {std::nullopt, {500, 501}, "Expected height of next CompactBlock to be 1, but was 500", ""},
      {100, {101, 102, 104}, "Expected height of next CompactBlock to be 103, but was 104", "100,101,102"},
      // Rows at or below the last height are never read.
      {100, {99, 100, 101, 103}, "Expected height of next CompactBlock to be 102, but was 103", "100,101"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string cache = dir.file("cache.db"), data = dir.file("data.db");
    init_data_database(data);
    if (c.checkpoint) init_blocks_table(data, *c.checkpoint, 1, notes::CommitmentTree{}.to_bytes());
    write_empty_blocks(cache, c.cache);
    EXPECT_EQ(error_of([&] { scan_cached_blocks(cache, data); }), c.message);
    // The inner query fixes the order of the concatenation. With no rows group_concat gives NULL,
    // which ifnull turns into the empty text of the first case.
    EXPECT_EQ(raw_value(data, "SELECT ifnull(group_concat(height), '') FROM (SELECT height FROM blocks ORDER BY height)"),
              c.blocks_after);
  }
}

TEST(ScanLoop, FailedBlockLeavesNothingAndALaterScanResumes) {
  struct Case {
    std::string corruption;
    // Selects the exception type: a row of the wrong SQL type is an internal failure, while bytes
    // that do not decode are a wallet error.
    bool internal;
  };
  const std::vector<Case> cases = {
      {"UPDATE compactblocks SET data = x'0a' WHERE height = 1012", false},  // truncated protobuf
      {"UPDATE compactblocks SET data = NULL WHERE height = 1012", true},    // not a blob
  };
  for (const Case& c : cases) {
    ScanBasic w;
    // Saved as hex before the damage, so that the same bytes can be put back as a blob literal for
    // the second scan.
    const std::string original = lower_hex_of(w.cache, "SELECT data FROM compactblocks WHERE height = 1012");
    raw_sql(w.cache, c.corruption);
    if (c.internal) {
      EXPECT_THROW(scan_cached_blocks(w.cache, w.data), InternalFailure);
    } else {
      EXPECT_THROW(scan_cached_blocks(w.cache, w.data), WalletError);
    }
    EXPECT_EQ(raw_value(w.data, "SELECT MAX(height) FROM blocks"), "1011");
    EXPECT_EQ(raw_value(w.data, "SELECT MAX(block) FROM quorvel_witnesses"), "1011");
    EXPECT_EQ(raw_value(w.data, "SELECT COUNT(*) FROM transactions WHERE block >= 1012"), "0");
    // Block 1012 mines the first spend of a wallet note, so any spent mark here would be left over
    // from the failed block.
    EXPECT_EQ(raw_value(w.data, "SELECT COUNT(*) FROM received_notes WHERE spent IS NOT NULL"), "0");

    raw_sql(w.cache, "UPDATE compactblocks SET data = x'" + original + "' WHERE height = 1012");
    scan_cached_blocks(w.cache, w.data);
    EXPECT_EQ(lower_hex_of(w.data, "SELECT quorvel_tree FROM blocks WHERE height = 1030"),
              w.expected["final"]["tree"].get<std::string>());
    EXPECT_EQ(get_balance(w.data, 0), std::stoll(w.expected["accounts"][0]["balance"].get<std::string>()));
    // The first scan already stored the notes up to block 1011. A resumed scan that went over
    // those blocks again could raise this count.
    EXPECT_EQ(raw_value(w.data, "SELECT COUNT(*) FROM received_notes"), "10");
  }
}

TEST(ScanLoop, PreparationFailuresWriteNothing) {
  const nlohmann::json account1 = kvolt::test::load_vector(kScanBasic)["accounts"][1];
  // Encodes account 1's own key under a different prefix. The key itself stays valid, so only the
  // prefix can make decoding fail.
  const std::string other_network = keys::encode_extended_full_viewing_key(
      "kxviewquorvel", keys::decode_extended_full_viewing_key(keys::kExtendedFullViewingKeyHrp,
                                                             account1["extfvk"].get<std::string>()));
  struct Case {
    std::string name;
    std::string data_sql;  // applied to the data database before the scan
    bool remove_cache;
    std::string message;
  };
  // The bad key belongs to the second account, so the first one decodes without trouble and the
  // scan must still leave the database untouched.
  const std::vector<Case> cases = {
      {"unparseable checkpoint tree", "UPDATE blocks SET quorvel_tree = x''", false, "failed to fill whole buffer"},
      {"viewing key of another network", "UPDATE accounts SET extfvk = '" + other_network + "' WHERE account = 1",
       false, "Invalid HRP"},
      {"cache naming no file", "", true, "no such table: compactblocks"},
  };
  for (const Case& c : cases) {
    ScanBasic w;
    if (!c.data_sql.empty()) raw_sql(w.data, c.data_sql);
    if (c.remove_cache) std::filesystem::remove(w.cache);
    // Taken after the damage is applied, so the comparison shows only what the scan itself
    // changed.
    const auto before = dump(w.data);
    EXPECT_EQ(error_of([&] { scan_cached_blocks(w.cache, w.data); }), c.message);
    EXPECT_EQ(dump(w.data), before) << c.name;
    if (c.remove_cache) {
      // SQLite creates an empty database when asked to open a missing file. That is why the error
      // is a missing table and not a failure to open.
      EXPECT_TRUE(std::filesystem::exists(w.cache)) << "SQLite creates the missing cache file";
    }
  }
}

// Pauses a scan after the given height by throwing from the progress
// callback; the block at that height is already committed.
struct Pause {};
// Stops only when exactly this height is reported; if the scan never reports it, the scan runs to
// its end and this returns normally. Other exceptions pass through to the test. Calls can be
// chained: after a pause at 1005, a call with 1007 scans 1006 and 1007. Committing each block
// alone keeps blocks above the height out of the database.
void scan_until(const std::string& cache, const std::string& data, std::int32_t height) {
  try {
    scan_cached_blocks(
        cache, data,
        [&](std::int32_t h) {
          if (h == height) throw Pause{};
        },
        test::each_block_committed());
  } catch (const Pause&) {
  }
}

TEST(ScanLoop, KnownUnminedTransactionKeepsItsRowWhenFound) {
  ScanBasic w;
  const std::string txid = w.expected["wallet_txs"][4]["txid"];  // mined at 1012 (spends a0-first)
  // The row has neither block nor index, as for a transaction that is known but not yet mined. The
  // scan must fill in those two and keep the id, creation time and raw bytes.
  raw_sql(w.data, "INSERT INTO transactions (id_tx, txid, created, expiry_height, raw) VALUES (77, x'" + txid +
                      "', '2026-01-01', 1030, x'0400')");
  scan_cached_blocks(w.cache, w.data);
  // In SQLite, joining with a NULL gives NULL, so this would also fail if the scan left block or
  // tx_index unset.
  EXPECT_EQ(raw_value(w.data, "SELECT id_tx || '|' || block || '|' || tx_index || '|' || created || '|' || hex(raw) "
                              "FROM transactions WHERE lower(hex(txid)) = '" + txid + "'"),
            "77|1012|0|2026-01-01|0400");
  // The spent note and the two notes received must point to id 77, which shows that the scan
  // reused the existing row instead of adding another for the same txid.
  EXPECT_EQ(raw_value(w.data, "SELECT COUNT(*) FROM received_notes WHERE spent = 77"), "1");
  EXPECT_EQ(raw_value(w.data, "SELECT COUNT(*) FROM received_notes WHERE tx = 77"), "2");
}

TEST(ScanLoop, ExpiredUnminedSpendIsUndoneAboveItsExpiryHeight) {
  ScanBasic w;
  // The notes to be marked are received in block 1005, so the scan has to reach it before they can
  // be updated.
  scan_until(w.cache, w.data, 1005);
  // The wallet spent account 0's notes of block 1005 in a transaction that is
  // never mined and may be mined up to height 1007.
  raw_sql(w.data, "INSERT INTO transactions (id_tx, txid, created, expiry_height) VALUES (500, x'" + std::string(64, 'a') +
                      "', 'now', 1007); UPDATE received_notes SET spent = 500 WHERE account = 0 AND value IN (5000, 7000)");
  const std::string spent = "SELECT COUNT(*) FROM received_notes WHERE spent = 500";
  // The expiry height itself is still a height at which the transaction may be mined, so both
  // marks must survive block 1007.
  scan_until(w.cache, w.data, 1007);
  EXPECT_EQ(raw_value(w.data, spent), "2");
  // The two marked notes are missing from the balance: 112000 less 5000 and 7000 is 100000.
  EXPECT_EQ(get_balance(w.data, 0), 100000);
  // Block 1008 is the first above the expiry height, so scanning it clears both marks and the
  // 12000 comes back.
  scan_until(w.cache, w.data, 1008);
  EXPECT_EQ(raw_value(w.data, spent), "0");
  EXPECT_EQ(get_balance(w.data, 0), 112000);
  // A mined transaction of the wallet is never undone, however old.
  scan_cached_blocks(w.cache, w.data);
  // The one mark left belongs to the spend mined at 1012.
  EXPECT_EQ(raw_value(w.data, "SELECT COUNT(*) FROM received_notes WHERE spent IS NOT NULL"), "1");
}

// A stored witness that cannot follow the tree fails its first block, and
// that failure is the scan's even when a later block fails too: the witnesses
// are brought through the blocks on a thread of their own, behind the scan.
TEST(ScanLoop, StoredWitnessThatDisagreesWithTheTreeStopsTheScan) {
  // A witness whose tree holds 2^32 leaves: nothing can be appended to it.
  notes::CommitmentTree full;
  full.left = full.right = notes::Node{};
  // With a depth of 32 this fills 31 parents. The leaves are 2 for left and right, plus 2 + 4 +
  // ... + 2^31 under the parents, which makes 2^32. The node values do not matter, only that no
  // slot is free.
  full.parents.assign(notes::kTreeDepth - 1, notes::Node{});
  const std::string full_witness = util::to_hex(notes::IncrementalWitness::from_tree(full).to_bytes());
  struct Case {
    bool full_witness;      // else a witness of an earlier block
    std::string later;      // applied to the cache: a later block that fails
    unsigned threads;
  };
  // Two thread counts, two kinds of bad witness and four kinds of later damage give 16 cases.
  std::vector<Case> cases;
  for (const unsigned threads : {1u, 4u}) {
    for (const bool full_case : {false, true}) {
      // An empty text means that no later block fails. The others strike at 1013, two blocks after
      // the witness fails at 1011; deleting the row makes 1014 turn up where 1013 is expected.
      for (const std::string later : {"", "UPDATE compactblocks SET data = x'0a' WHERE height = 1013",
                                      "UPDATE compactblocks SET data = NULL WHERE height = 1013",
                                      "DELETE FROM compactblocks WHERE height = 1013"}) {
        cases.push_back({full_case, later, threads});
      }
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, " + (c.full_witness ? "full" : "old") + " witness, " + c.later);
    ScanBasic w;
    // The resumed scan starts from the witnesses stored for 1010, so that is the row to replace.
    scan_until(w.cache, w.data, 1010);
    const std::string note = raw_value(w.data, "SELECT MIN(note) FROM quorvel_witnesses");
    // The old witness is well formed but lacks the leaves added after block 1004. Adding the
    // outputs of 1011 to it therefore gives a root other than the tree's, while the full witness
    // fails as soon as something is appended.
    const std::string replacement = c.full_witness ? "x'" + full_witness + "'"
                                                   : "(SELECT witness FROM quorvel_witnesses WHERE note = " + note +
                                                         " AND block = 1004)";
    raw_sql(w.data, "UPDATE quorvel_witnesses SET witness = " + replacement + " WHERE note = " + note +
                        " AND block = 1010");
    if (!c.later.empty()) raw_sql(w.cache, c.later);
    ScanOptions options;
    options.threads = c.threads;
    // Both exception types end up in one text with different prefixes, so a single comparison
    // checks type and message. It stays empty if the scan succeeds.
    std::string error;
    try {
      scan_cached_blocks(w.cache, w.data, {}, options);
    } catch (const WalletError& e) {
      error = std::string("wallet error: ") + e.what();
    } catch (const InternalFailure& e) {
      error = std::string("internal failure: ") + e.what();
    }
    // The failure must be the one from block 1011, whatever the scan met at 1013 and however many
    // threads it used.
    EXPECT_EQ(error, c.full_witness ? "internal failure: Tree is full"
                                    : "wallet error: Witness for note " + note +
                                          " has incorrect anchor after scanning block 1011");
    // Block 1012 has no fault of its own but must not be stored either, as nothing may be kept
    // from the failed block on.
    EXPECT_EQ(raw_value(w.data, "SELECT MAX(height) FROM blocks"), "1010");
    EXPECT_EQ(raw_value(w.data, "SELECT MAX(block) FROM quorvel_witnesses"), "1010");
  }
}

// A wallet with one account and a generated chain that starts empty at the checkpoint. The data
// database and the cache get the same height, time and empty tree, so the first block added is the
// one the scan expects. Blocks can be added between scans, since add_blocks continues from the tip
// stored in the cache.
struct Wallet {
  TempDir dir;
  std::string cache = dir.file("cache.db");
  std::string data = dir.file("data.db");
  // The fixed key bytes give the same account on every run, and paying() derives its address from
  // this same key.
  keys::ExtendedFullViewingKey xfvk =
      keys::ExtendedFullViewingKey::from_spending_key(keys::account_spending_key(std::vector<std::uint8_t>(32, 3), 0));

  Wallet(std::int32_t checkpoint) {
    init_data_database(data);
    const AccountKeys account{keys::encode_extended_full_viewing_key(keys::kExtendedFullViewingKeyHrp, xfvk),
                              keys::encode_payment_address(keys::kPaymentAddressHrp, keys::default_address(xfvk).address)};
    init_accounts_table(data, std::span(&account, 1));
    init_blocks_table(data, checkpoint, 1700000000, notes::CommitmentTree{}.to_bytes());
    chain::ChainCache(cache).init(chain::ChainTip{checkpoint, 1700000000, {}});
  }

  void add_blocks(std::size_t n, const std::vector<chain::TxPlan>& plans) {
    chain::ChainCache c(cache);
    // One transaction covers all the appended blocks, so the cache gains all n or, if building one
    // fails before the commit, none.
    Transaction tx(c.connection());
    for (std::size_t i = 0; i < n; ++i) {
      // The tip is read again for every block, because each must continue the height, time and
      // tree of the one just appended. From a checkpoint at 300, the first block has height 301
      // and a time 75 later.
      const chain::ChainTip tip = c.tip();
      const auto built = chain::build_block(tip.height + 1, tip.time + 75, plans, tip.tree, kvolt::test::random());
      c.append(chain::ChainTip{tip.height + 1, tip.time + 75, built.tree}, chain::encode_block(built.block));
    }
    tx.commit();
  }

  // A transaction of `notes` outputs paying this wallet.
  chain::TxPlan paying(std::size_t notes) const {
    chain::OutputPlan pay;
    pay.kind = chain::OutputPlan::Kind::Payment;
    pay.to = keys::default_address(xfvk).address;
    // The smallest amount will do: the tests using this count witnesses and blocks, not balances.
    pay.value = 1;
    chain::TxPlan plan;
    plan.outputs.assign(notes, pay);
    return plan;
  }
};

TEST(ScanLoop, WitnessesAreKeptForTheMostRecent101Heights) {
  Wallet w(300);
  w.add_blocks(1, {w.paying(1)});
  // Blocks without outputs still give each note a witness row, so the one note has 10 rows after
  // block 310.
  w.add_blocks(9, {});
  scan_cached_blocks(w.cache, w.data);
  // H+1 .. H+10: nothing is old enough to prune yet.
  EXPECT_EQ(raw_value(w.data, "SELECT MIN(block) || '|' || MAX(block) || '|' || COUNT(*) FROM quorvel_witnesses"), "301|310|10");
  w.add_blocks(140, {});
  scan_cached_blocks(w.cache, w.data);
  // The chain now ends at 450, and 450 - 100 = 350 is the oldest height kept. Counting both ends,
  // that is 101 rows for the single note, and its own block 301 is no longer among them.
  EXPECT_EQ(raw_value(w.data, "SELECT MIN(block) || '|' || MAX(block) || '|' || COUNT(*) FROM quorvel_witnesses"), "350|450|101");
  // Pruning removes witnesses but not blocks: 150 scanned blocks and the checkpoint remain.
  EXPECT_EQ(raw_value(w.data, "SELECT COUNT(*) FROM blocks"), "151");
}

// Once the largest row id is taken, SQLite gives new rows ids at random, so
// the ids of a block's rows tell nothing about where its rows lie: the
// pruning must still leave exactly the most recent 101 heights.
TEST(ScanLoop, WitnessesArePrunedWhenRowIdsRunOut) {
  Wallet w(300);
  w.add_blocks(1, {w.paying(2)});
  w.add_blocks(9, {});
  scan_cached_blocks(w.cache, w.data);
  // This is the largest signed 64-bit value, the highest row id SQLite has. It is given to a row
  // of block 310, so every row of the next scan gets its id after the maximum is taken, and the
  // row holding it must itself be pruned.
  raw_sql(w.data, "UPDATE quorvel_witnesses SET id_witness = 9223372036854775807 WHERE block = 310 AND note = 1");
  w.add_blocks(140, {});
  scan_cached_blocks(w.cache, w.data);
  // Two notes with a witness at each of 101 heights make 202 rows. A pruning that went by row ids
  // would leave a different count or range.
  EXPECT_EQ(raw_value(w.data, "SELECT MIN(block) || '|' || MAX(block) || '|' || COUNT(*) FROM quorvel_witnesses"), "350|450|202");
}

}  // namespace
}  // namespace kvolt::store
