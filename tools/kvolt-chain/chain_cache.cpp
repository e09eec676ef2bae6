/*
 * Keeps a test chain in an SQLite database as encoded blocks, the tip after each of them and the
 * transactions in full. init records a start without a block, and until then tip refuses to
 * answer. add_block reads the highest tip, builds on its tree, links the new block by hash, and
 * stores block and tip together with the transactions. The highest row of the tips table defines
 * the end of the chain, so deleting rows above a height is enough to go back to it.
 */
#include "chain_cache.hpp"

#include <limits>

#include "util/error.hpp"

namespace kvolt::chain {
namespace {

// The height is the primary key and append uses a plain INSERT, so a second block at a stored
// height is an error and does not replace the first.
constexpr const char* kCreateBlocks = "CREATE TABLE IF NOT EXISTS compactblocks ( height INTEGER PRIMARY KEY, data BLOB )";
constexpr const char* kCreateTips =
    "CREATE TABLE IF NOT EXISTS kvolt_chain_tips ( height INTEGER PRIMARY KEY, time INTEGER NOT NULL, "
    "tree BLOB NOT NULL )";
constexpr const char* kCreateTransactions =
    "CREATE TABLE IF NOT EXISTS transactions ( txid BLOB PRIMARY KEY, height INTEGER NOT NULL, raw BLOB NOT NULL )";
constexpr const char* kNoStart = "cache has no kvolt-chain start; run init first";

bool has_row(store::Connection& db, const char* sql) {
  store::Statement stmt = db.prepare(sql);
  store::Rows rows = stmt.query();
  return rows.next();
}

}  // namespace

ChainCache::ChainCache(const std::string& path) : db_(path) {}

void ChainCache::init(const ChainTip& start) {
  // Table creation, both checks and the start row share one transaction, which is committed after
  // the last of them has succeeded.
  store::Transaction tx(db_);
  db_.execute(kCreateBlocks);
  db_.execute(kCreateTips);
  db_.execute(kCreateTransactions);
  if (has_row(db_, "SELECT 1 FROM kvolt_chain_tips LIMIT 1")) throw WalletError("cache already holds a chain");
  if (has_row(db_, "SELECT 1 FROM compactblocks LIMIT 1")) throw WalletError("cache already holds blocks");
  db_.execute("INSERT INTO kvolt_chain_tips (height, time, tree) VALUES (?, ?, ?)", start.height, start.time,
              start.tree.to_bytes());
  tx.commit();
}

ChainTip ChainCache::tip() {
  // Preparing a query on a table that does not exist is an SQLite error, so the schema is asked
  // first and the user gets the hint to run init.
  if (!has_row(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'kvolt_chain_tips'")) {
    throw WalletError(kNoStart);
  }
  store::Statement stmt = db_.prepare("SELECT MAX(height) FROM kvolt_chain_tips");
  store::Rows rows = stmt.query();
  // MAX over an empty table still returns one row, holding NULL, so testing for a row alone would
  // not notice a missing start.
  if (!rows.next() || rows.is_null(0)) throw WalletError(kNoStart);
  return tip_at(static_cast<std::int32_t>(rows.get_int64(0)));
}

ChainTip ChainCache::tip_at(std::int32_t height) {
  store::Statement stmt = db_.prepare("SELECT time, tree FROM kvolt_chain_tips WHERE height = ?");
  store::Rows rows = stmt.query(height);
  if (!rows.next()) throw WalletError("the chain has no block at height " + std::to_string(height));
  ChainTip tip;
  tip.height = height;
  tip.time = static_cast<std::uint32_t>(rows.get_int64(0));
  const util::Bytes tree = rows.get_blob(1);
  util::ByteReader reader(tree);
  tip.tree = notes::CommitmentTree::read(reader);
  return tip;
}

util::Bytes ChainCache::block_hash(std::int32_t height) {
  store::Statement stmt = db_.prepare("SELECT data FROM compactblocks WHERE height = ?");
  store::Rows rows = stmt.query(height);
  if (!rows.next()) return {};
  return compact::decode_compact_block(rows.get_blob(0)).hash;
}

std::int32_t ChainCache::start_height() {
  tip();  // the tool's table exists and has a start
  store::Statement stmt = db_.prepare("SELECT MIN(height) FROM kvolt_chain_tips");
  store::Rows rows = stmt.query();
  rows.next();
  return static_cast<std::int32_t>(rows.get_int64(0));
}

void ChainCache::append(const ChainTip& tip, util::ByteSpan block_bytes) {
  const ChainTip previous = this->tip();
  if (tip.height != previous.height + 1) {
    throw WalletError("block height " + std::to_string(tip.height) + " does not follow the tip " +
                      std::to_string(previous.height));
  }
  // Block and tip are two statements and no transaction is opened here. A caller that needs both
  // or neither must hold one on connection().
  db_.execute("INSERT INTO compactblocks (height, data) VALUES (?, ?)", tip.height, block_bytes);
  db_.execute("INSERT INTO kvolt_chain_tips (height, time, tree) VALUES (?, ?, ?)", tip.height, tip.time,
              tip.tree.to_bytes());
}

BuiltBlock ChainCache::add_block(std::uint32_t time, const std::vector<TxPlan>& plans,
                                 primitives::RandomSource& rng) {
  const ChainTip previous = tip();
  // Checked before the additions below, because adding 1 to the largest int32 would overflow.
  if (previous.height == std::numeric_limits<std::int32_t>::max()) throw WalletError("the chain is at the last height");
  BuiltBlock built = build_block(previous.height + 1, time, plans, previous.tree, rng);
  // Has to be set before encode_block runs, as the stored bytes are what later readers decode. For
  // the first block after the start this is empty.
  built.block.prevHash = block_hash(previous.height);
  append(ChainTip{previous.height + 1, time, built.tree}, encode_block(built.block));
  keep_transactions(previous.height + 1, built, plans);
  return built;
}

void ChainCache::keep_transactions(std::int32_t height, const BuiltBlock& built, const std::vector<TxPlan>& plans) {
  db_.execute(kCreateTransactions);  // caches made before the table existed
  for (const FullTransaction& full : built.full) {
    // A txid can come back when a raw transaction is mined again. If it was stored at height 8 and
    // is now in block 9, the row moves to 9 and keeps its raw bytes.
    db_.execute("INSERT INTO transactions (txid, height, raw) VALUES (?, ?, ?) "
                "ON CONFLICT (txid) DO UPDATE SET height = excluded.height",
                full.txid, height, full.raw);
  }
  for (const TxPlan& plan : plans) {
    // carry adds nothing to built.full, so carried transactions get their new height here. One
    // that never had a full form matches no row, and the update changes nothing.
    if (plan.carried) db_.execute("UPDATE transactions SET height = ? WHERE txid = ?", height, plan.carried->hash);
  }
}

std::optional<util::Bytes> ChainCache::full_transaction(util::ByteSpan txid) {
  // A cache without this table is treated like one that does not hold the transaction.
  if (!has_row(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'transactions'")) return std::nullopt;
  store::Statement stmt = db_.prepare("SELECT raw FROM transactions WHERE txid = ?");
  store::Rows rows = stmt.query(txid);
  if (!rows.next()) return std::nullopt;
  return rows.get_blob(0);
}

std::vector<compact::CompactBlock> ChainCache::blocks_above(std::int32_t height) {
  std::vector<compact::CompactBlock> blocks;
  store::Statement stmt = db_.prepare("SELECT data FROM compactblocks WHERE height > ? ORDER BY height ASC");
  store::Rows rows = stmt.query(height);
  while (rows.next()) blocks.push_back(compact::decode_compact_block(rows.get_blob(0)));
  return blocks;
}

void ChainCache::drop_above(std::int32_t height) {
  // Called for its exception: an unrecorded height throws before anything is deleted. With a start
  // at 5 and a tip at 9, dropping above 7 removes 8 and 9 and makes 7 the tip.
  tip_at(height);
  db_.execute("DELETE FROM compactblocks WHERE height > ?", height);
  db_.execute("DELETE FROM kvolt_chain_tips WHERE height > ?", height);
}

}  // namespace kvolt::chain
