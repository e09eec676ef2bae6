/*
 * Derives the next block's height and the anchor from the lowest and highest scanned heights,
 * rejecting values that 32-bit unsigned arithmetic cannot hold.
 */
#include "store/heights.hpp"

#include <algorithm>
#include <limits>
#include <string>

namespace kvolt::store {
namespace {

std::uint32_t read_height(const Rows& rows, int col) {
  std::int64_t h = rows.get_int64(col);
  if (h < 0 || h > std::numeric_limits<std::uint32_t>::max()) {
    throw DatabaseError("block height " + std::to_string(h) + " is not an unsigned 32-bit integer", 0);
  }
  return static_cast<std::uint32_t>(h);
}

}  // namespace

ChainHeights get_target_and_anchor_heights(Connection& db) {
  Statement stmt = db.prepare("SELECT MIN(height), MAX(height) FROM blocks");
  Rows rows = stmt.query();
  if (!rows.next()) throw DatabaseError(kNoRows, 0);  // aggregates always yield a row
  // MIN and MAX over an empty table give one row of NULLs, so emptiness shows here and not as a
  // missing row.
  if (rows.is_null(0) || rows.is_null(1)) throw WalletError("Must scan blocks first");
  std::uint32_t min_height = read_height(rows, 0);
  std::uint32_t max_height = read_height(rows, 1);
  if (max_height == std::numeric_limits<std::uint32_t>::max()) {
    throw DatabaseError("block height " + std::to_string(max_height) + " has no successor", 0);
  }
  std::uint32_t target = max_height + 1;
  // Compared before subtracting, because unsigned subtraction would wrap. Blocks 100 to 105 give
  // target 106 and offset 96, raised to anchor 100; blocks 100 to 200 give target 201 and anchor
  // 191.
  std::uint32_t offset_anchor = target > kAnchorOffset ? target - kAnchorOffset : 0;
  return ChainHeights{target, std::max(offset_anchor, min_height)};
}

}  // namespace kvolt::store
