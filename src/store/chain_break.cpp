/*
 * Compares the hashes of scanned blocks with those in the block cache, to tell whether a block
 * fits and where the two chains last agree. Unknown hashes are reduced to nothing on both sides;
 * connects takes that as a fit, while find_rewind_height gives up its search there.
 * throw_chain_break runs the search and puts its result into the error text.
 */
#include "store/chain_break.hpp"

#include <algorithm>

#include "compact/compact_formats.hpp"
#include "util/error.hpp"

namespace kvolt::store {

std::optional<util::Bytes> stored_block_hash(Statement& select_hash, std::int32_t height) {
  Rows rows = select_hash.query(height);
  if (!rows.next() || rows.is_null(0)) return std::nullopt;
  util::Bytes hash = rows.get_blob(0);
  if (hash.empty()) return std::nullopt;
  return hash;
}

bool connects(const std::optional<util::Bytes>& below, util::ByteSpan prev_hash) {
  if (!below || prev_hash.empty()) return true;
  // The four-iterator form compares lengths too, so a prev_hash that is merely a prefix of the
  // stored hash does not connect.
  return std::equal(below->begin(), below->end(), prev_hash.begin(), prev_hash.end());
}

namespace {

// The hash the cache's row at height carries; nothing when there is no row,
// it does not decode, or its hash is empty.
std::optional<util::Bytes> cached_block_hash(Statement& select_block, std::int32_t height) {
  Rows rows = select_block.query(height);
  if (!rows.next()) return std::nullopt;
  try {
    const util::Bytes data = rows.get_blob(0);
    const util::ByteSpan hash = compact::decode_block_fields(data).hash;
    if (hash.empty()) return std::nullopt;
    // Copied because the span owns no bytes and data is destroyed on return.
    return util::Bytes(hash.begin(), hash.end());
  } catch (const WalletError&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::int32_t> find_rewind_height(Connection& cache, Connection& data, std::int32_t height) {
  Statement select_block = cache.prepare("SELECT data FROM compactblocks WHERE height = ?");
  Statement select_hash = data.prepare("SELECT hash FROM blocks WHERE height = ?");
  // The 64-bit counter can step below INT32_MIN and end the loop; it also keeps height - 1 from
  // overflowing when height is INT32_MIN.
  for (std::int64_t h = static_cast<std::int64_t>(height) - 1; h >= INT32_MIN; --h) {
    const auto at = static_cast<std::int32_t>(h);
    const std::optional<util::Bytes> scanned = stored_block_hash(select_hash, at);
    const std::optional<util::Bytes> cached = cached_block_hash(select_block, at);
    if (!scanned || !cached) return std::nullopt;
    // For height 100, with 99 and 98 differing and 97 equal, the result is 97. If 99 is already
    // equal there is no rewind height.
    if (*scanned == *cached) {
      if (at == height - 1) return std::nullopt;  // the cache agrees just below: no other branch there
      return at;
    }
  }
  return std::nullopt;
}

std::string chain_break_message(std::int32_t height, std::optional<std::int32_t> rewind) {
  std::string text = "block " + std::to_string(height) + " does not connect to the scanned chain";
  if (rewind) text += "; rewind to height " + std::to_string(*rewind);
  return text;
}

void throw_chain_break(Connection& cache, Connection& data, std::int32_t height) {
  throw WalletError(chain_break_message(height, find_rewind_height(cache, data, height)));
}

}  // namespace kvolt::store
