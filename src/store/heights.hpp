// Target and anchor heights: where the next block goes and which tree anchors
// spends. Shared by the verified balance, the scan loop and the send flow.
#pragma once

#include <cstdint>

#include "store/sqlite.hpp"

namespace kvolt::store {

// Confirmations a note needs before it counts as verified and spendable.
inline constexpr std::uint32_t kAnchorOffset = 10;

// Blocks of witnesses the scan keeps below the current one: rows for the most
// recent 101 heights remain, enough for any anchor the send flow may pick and
// for any height a rollback may return to.
inline constexpr std::int64_t kWitnessRetention = 100;

struct ChainHeights {
  std::uint32_t target;  // highest scanned height + 1
  std::uint32_t anchor;  // max(target - 10 saturating at 0, lowest scanned height)
};

// Reads MIN(height) and MAX(height) of `blocks` on an open connection.
// Throws WalletError("Must scan blocks first") when the table is empty, and
// DatabaseError when the query fails or a height is not an unsigned 32-bit
// integer (including a highest height of 2^32 - 1, whose successor does not
// fit).
ChainHeights get_target_and_anchor_heights(Connection& db);

}  // namespace kvolt::store
