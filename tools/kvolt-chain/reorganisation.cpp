/*
 * Replaces the end of a cached chain in two stages. The first only reads: it loads the blocks
 * above the fork, sorts their transactions into plans by height and refuses requests that cannot
 * be met. The second drops the old blocks and adds the new ones upwards from the fork, so a
 * request refused in the first stage leaves the cache untouched.
 */
#include "reorganisation.hpp"

#include <algorithm>
#include <map>

#include "util/error.hpp"
#include "util/hex.hpp"

namespace kvolt::chain {

std::vector<BuiltBlock> reorganise(ChainCache& cache, const ReorgPlan& plan, primitives::RandomSource& rng) {
  const ChainTip tip = cache.tip();
  // Computed in 64 bits so that an extreme depth cannot overflow. Tip 105 and depth 3 give fork
  // 102.
  const std::int64_t fork = static_cast<std::int64_t>(tip.height) - plan.depth;
  if (plan.depth < 1 || fork < cache.start_height()) {
    throw WalletError("cannot replace " + std::to_string(plan.depth) + " blocks: the chain holds " +
                      std::to_string(tip.height - cache.start_height()) + " above its start");
  }
  const std::vector<compact::CompactBlock> old = cache.blocks_above(static_cast<std::int32_t>(fork));

  // Where each kept transaction goes: its own height, or the one it moves to.
  std::map<std::int32_t, std::vector<TxPlan>> plans;
  // Txids still to be found in the old blocks; each match is erased, so a leftover names an
  // unknown transaction.
  std::vector<util::Bytes> unmatched = plan.drop;
  for (const TxMove& m : plan.moves) {
    if (m.height <= fork || m.height > tip.height) {
      throw WalletError("cannot move a transaction to height " + std::to_string(m.height) +
                        ": the new branch spans " + std::to_string(fork + 1) + " to " + std::to_string(tip.height));
    }
    unmatched.push_back(m.txid);
  }
  std::map<std::int32_t, std::vector<TxPlan>> moved_in;
  for (std::size_t i = 0; i < old.size(); ++i) {
    const auto height = static_cast<std::int32_t>(fork + 1 + static_cast<std::int64_t>(i));
    std::vector<TxPlan>& here = plans[height];
    for (const compact::CompactTx& tx : old[i].vtx) {
      std::erase(unmatched, tx.hash);
      TxPlan carried;
      carried.carried = tx;
      // Tested before the moves, so a txid given to both --drop and --move is left out.
      if (std::find(plan.drop.begin(), plan.drop.end(), tx.hash) != plan.drop.end()) continue;
      const auto move = std::find_if(plan.moves.begin(), plan.moves.end(),
                                     [&](const TxMove& m) { return m.txid == tx.hash; });
      if (move != plan.moves.end()) {
        moved_in[move->height].push_back(std::move(carried));
      } else {
        here.push_back(std::move(carried));
      }
    }
  }
  if (!unmatched.empty()) {
    throw WalletError("no replaced block holds the transaction " + util::to_hex_reversed(unmatched.front()));
  }

  cache.drop_above(static_cast<std::int32_t>(fork));
  std::vector<BuiltBlock> built;
  for (std::size_t i = 0; i < old.size(); ++i) {
    const auto height = static_cast<std::int32_t>(fork + 1 + static_cast<std::int64_t>(i));
    std::vector<TxPlan>& txs = plans[height];
    // Moved transactions arrive in old chain order, not in the order of the moves.
    for (TxPlan& m : moved_in[height]) txs.push_back(std::move(m));
    if (height == tip.height) txs.insert(txs.end(), plan.extra.begin(), plan.extra.end());
    built.push_back(cache.add_block(old[i].time, txs, rng));
  }
  return built;
}

}  // namespace kvolt::chain
