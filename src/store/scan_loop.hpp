// The scan loop: brings a wallet data database up to the highest block of a
// block cache database (table compactblocks: height, data).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kvolt::store {

// Called after each block is committed, with its height.
using ScanProgress = std::function<void(std::int32_t height)>;

// scan_cached_blocks reads the cached compact blocks above the last height in
// `blocks` of the data database (0 when it has none), in ascending order, and
// records each one in its own "BEGIN IMMEDIATE" ... "COMMIT" transaction: the
// block and its tree, the wallet's transactions, spends, received notes with
// their nullifiers, and one witness per tracked note at that height; witnesses
// more than 100 blocks old are pruned, and notes whose unmined spending
// transaction expired below the block's height become unspent again.
//
// Both files are opened for this call only and closed on every path. Throws
// WalletError (the lower layer's message, or "Expected height of next
// CompactBlock to be N, but was M", or an anchor-mismatch text) and lets
// internal failures through; either way the block in progress leaves nothing
// and every block before it stays committed, so a later call resumes there.
// An exception thrown by progress ends the call the same way, after that
// block's commit.
void scan_cached_blocks(const std::string& cache_path, const std::string& data_path,
                        const ScanProgress& progress = {});

}  // namespace kvolt::store
