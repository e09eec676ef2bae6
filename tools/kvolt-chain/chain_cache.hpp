// The block cache database the tool writes: table compactblocks (height,
// data) as a wallet host keeps it, plus the tool's own table kvolt_chain_tips
// holding, for the starting height and every block added, the block time and
// the commitment tree of readable outputs after it. Wallets never read the
// second table. Table transactions holds the blocks' transactions in full.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "block_builder.hpp"
#include "compact/compact_formats.hpp"
#include "notes/commitment_tree.hpp"
#include "primitives/random.hpp"
#include "store/sqlite.hpp"
#include "util/bytes.hpp"

namespace kvolt::chain {

struct ChainTip {
  std::int32_t height = 0;
  std::uint32_t time = 0;
  notes::CommitmentTree tree;
};

class ChainCache {
 public:
  // Opens (creating when missing) the cache at path.
  explicit ChainCache(const std::string& path);

  // Creates both tables and records the starting tip. Throws WalletError
  // "cache already holds a chain" when kvolt_chain_tips has a row, and
  // "cache already holds blocks" when compactblocks has one.
  void init(const ChainTip& start);

  // The highest recorded tip. Throws WalletError "cache has no kvolt-chain
  // start; run init first" for a cache the tool did not initialise.
  ChainTip tip();

  // The recorded tip at height: WalletError when there is none.
  ChainTip tip_at(std::int32_t height);

  // The hash of the stored block at height: what the block after it names as
  // its prevHash. Empty at the start, which has no block.
  util::Bytes block_hash(std::int32_t height);

  // The lowest recorded tip: the start.
  std::int32_t start_height();

  // Stores the block's bytes and its tip; the tip's height must be the
  // previous tip's + 1 (else WalletError). Runs inside the caller's
  // transaction when one is open on connection().
  void append(const ChainTip& tip, util::ByteSpan block_bytes);

  // Builds the block after the tip from plans, at time, names the tip's hash
  // as its prevHash, and appends it, keeping its full transactions in table
  // transactions (txid internal order, height of the block that last mined
  // it, raw). Rows stay when their blocks are dropped, as a server keeps
  // transactions it has seen.
  BuiltBlock add_block(std::uint32_t time, const std::vector<TxPlan>& plans, primitives::RandomSource& rng);

  // Keeps the full transactions of the block at height (built from plans) in
  // table transactions; add_block does it for the blocks it adds.
  void keep_transactions(std::int32_t height, const BuiltBlock& built, const std::vector<TxPlan>& plans);

  // The raw bytes of the transaction with this txid (internal byte order),
  // absent when the cache holds none.
  std::optional<util::Bytes> full_transaction(util::ByteSpan txid);

  // The stored blocks above height, decoded, in ascending order.
  std::vector<compact::CompactBlock> blocks_above(std::int32_t height);

  // Removes every block above height and its tip; height must be recorded.
  void drop_above(std::int32_t height);

  store::Connection& connection() { return db_; }

 private:
  store::Connection db_;
};

}  // namespace kvolt::chain
