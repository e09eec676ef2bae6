// The block cache database the tool writes: table compactblocks (height,
// data) as a wallet host keeps it, plus the tool's own table kvolt_chain_tips
// holding, for the starting height and every block added, the block time and
// the commitment tree of readable outputs after it. Wallets never read the
// second table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "notes/commitment_tree.hpp"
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

  // Stores the block's bytes and its tip; the tip's height must be the
  // previous tip's + 1 (else WalletError). Runs inside the caller's
  // transaction when one is open on connection().
  void append(const ChainTip& tip, util::ByteSpan block_bytes);

  store::Connection& connection() { return db_; }

 private:
  store::Connection db_;
};

}  // namespace kvolt::chain
