// Whether a block connects to the chain the wallet has scanned, and what a
// host should do when it does not.
//
// Each scanned block's hash is kept in blocks.hash; a compact block names the
// hash of the block below it in prevHash. A block connects when its prevHash
// equals the stored hash of the block below; where either is unknown (NULL or
// empty, as test tools and older caches write), there is nothing to compare
// and it connects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/sqlite.hpp"
#include "util/bytes.hpp"

namespace kvolt::store {

// The stored hash of block height; nothing when there is no such row or its
// hash is NULL or empty.
std::optional<util::Bytes> stored_block_hash(Statement& select_hash, std::int32_t height);

// True unless both hashes are known and differ.
bool connects(const std::optional<util::Bytes>& below, util::ByteSpan prev_hash);

// The highest height below `height` whose stored hash equals the hash of the
// cache's row at that height, provided the cache's row just below `height`
// differs from what was scanned there (the cache's lower rows hold another
// branch). Nothing when that row agrees, or when the walk down meets a height
// whose hash either side does not know (no row, NULL, empty, or a row that
// does not decode) before it finds an agreeing one. data must see every block
// committed or pending below `height`.
std::optional<std::int32_t> find_rewind_height(Connection& cache, Connection& data, std::int32_t height);

// The failure text hosts parse: "block H does not connect to the scanned
// chain", followed by "; rewind to height R" when R is known.
std::string chain_break_message(std::int32_t height, std::optional<std::int32_t> rewind);

// The failure of a block that does not connect, as a WalletError with the
// text above; the rewind height is looked up as find_rewind_height does.
[[noreturn]] void throw_chain_break(Connection& cache, Connection& data, std::int32_t height);

}  // namespace kvolt::store
