// Making a chain reorganisation in a block cache: the last blocks replaced
// by another branch at the same heights.
#pragma once

#include <cstdint>
#include <vector>

#include "block_builder.hpp"
#include "chain_cache.hpp"
#include "primitives/random.hpp"
#include "util/bytes.hpp"

namespace kvolt::chain {

// A transaction of the replaced blocks mined at another height of the new
// branch.
struct TxMove {
  util::Bytes txid;  // internal byte order, as compact blocks carry it
  std::int32_t height = 0;
};

struct ReorgPlan {
  std::int32_t depth = 1;              // blocks replaced
  std::vector<util::Bytes> drop;       // txids of the replaced blocks left out of the new branch
  std::vector<TxMove> moves;
  std::vector<TxPlan> extra;           // new transactions at the end of the new branch's last block
};

// reorganise replaces the last plan.depth blocks of the cache by a new
// branch at the same heights and times. Each new block holds the old block's
// transactions in their order, less those dropped or moved away, then those
// moved to its height, then (in the last block) the extra ones. Every new
// block gets a fresh random hash, and its prevHash is the hash of the block
// below it, so the branch joins the chain at height tip - depth. Returns the
// new blocks. Throws WalletError for a depth of 0 or one reaching below the
// start, a txid that none of the replaced blocks holds, or a move to a height
// outside the new branch. Runs inside the caller's transaction when one is
// open on the cache's connection.
std::vector<BuiltBlock> reorganise(ChainCache& cache, const ReorgPlan& plan, primitives::RandomSource& rng);

}  // namespace kvolt::chain
