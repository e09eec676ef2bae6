#include "chain_cache.hpp"

#include "util/error.hpp"

namespace kvolt::chain {
namespace {

constexpr const char* kCreateBlocks = "CREATE TABLE IF NOT EXISTS compactblocks ( height INTEGER PRIMARY KEY, data BLOB )";
constexpr const char* kCreateTips =
    "CREATE TABLE IF NOT EXISTS kvolt_chain_tips ( height INTEGER PRIMARY KEY, time INTEGER NOT NULL, "
    "tree BLOB NOT NULL )";

bool has_row(store::Connection& db, const char* sql) {
  store::Statement stmt = db.prepare(sql);
  store::Rows rows = stmt.query();
  return rows.next();
}

}  // namespace

ChainCache::ChainCache(const std::string& path) : db_(path) {}

void ChainCache::init(const ChainTip& start) {
  store::Transaction tx(db_);
  db_.execute(kCreateBlocks);
  db_.execute(kCreateTips);
  if (has_row(db_, "SELECT 1 FROM kvolt_chain_tips LIMIT 1")) throw WalletError("cache already holds a chain");
  if (has_row(db_, "SELECT 1 FROM compactblocks LIMIT 1")) throw WalletError("cache already holds blocks");
  db_.execute("INSERT INTO kvolt_chain_tips (height, time, tree) VALUES (?, ?, ?)", start.height, start.time,
              start.tree.to_bytes());
  tx.commit();
}

ChainTip ChainCache::tip() {
  if (!has_row(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'kvolt_chain_tips'")) {
    throw WalletError("cache has no kvolt-chain start; run init first");
  }
  store::Statement stmt = db_.prepare("SELECT height, time, tree FROM kvolt_chain_tips ORDER BY height DESC LIMIT 1");
  store::Rows rows = stmt.query();
  if (!rows.next()) throw WalletError("cache has no kvolt-chain start; run init first");
  ChainTip tip;
  tip.height = static_cast<std::int32_t>(rows.get_int64(0));
  tip.time = static_cast<std::uint32_t>(rows.get_int64(1));
  const util::Bytes tree = rows.get_blob(2);
  util::ByteReader reader(tree);
  tip.tree = notes::CommitmentTree::read(reader);
  return tip;
}

void ChainCache::append(const ChainTip& tip, util::ByteSpan block_bytes) {
  const ChainTip previous = this->tip();
  if (tip.height != previous.height + 1) {
    throw WalletError("block height " + std::to_string(tip.height) + " does not follow the tip " +
                      std::to_string(previous.height));
  }
  db_.execute("INSERT INTO compactblocks (height, data) VALUES (?, ?)", tip.height, block_bytes);
  db_.execute("INSERT INTO kvolt_chain_tips (height, time, tree) VALUES (?, ?, ?)", tip.height, tip.time,
              tip.tree.to_bytes());
}

}  // namespace kvolt::chain
