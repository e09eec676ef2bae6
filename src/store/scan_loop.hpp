// The scan loop: brings a wallet data database up to the highest block of a
// block cache database (table compactblocks: height, data).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kvolt::store {

// Called with each block's height once the block is committed (blocks are
// committed in batches: after a commit, once for each block it made durable,
// in height order). Not called for the blocks a failing call commits.
using ScanProgress = std::function<void(std::int32_t height)>;

// scan_cached_blocks reads the cached compact blocks above the last height in
// `blocks` of the data database (0 when it has none), in ascending order, and
// records each one: the block with its hash (NULL when the compact block has
// none) and its tree, the wallet's transactions, spends, received notes with
// their nullifiers, and one witness per tracked note at that height;
// witnesses more than 100 blocks old are pruned, and notes whose unmined
// spending transaction expired below the block's height become unspent
// again. The data database's schema is brought up to date first
// (upgrade_schema).
//
// Blocks are committed in batches (BlockBatch, sized by ScanOptions): a
// batch is scanned without the write lock, then written, each block inside
// its own savepoint of a "BEGIN IMMEDIATE" transaction, and committed. A
// reader, and a process killed at any moment, sees the database at a block's
// end; another writer finds the lock free while the next batch is scanned.
//
// A block whose prevHash differs from the stored hash of the block below (both
// known) is not recorded: the call fails with "block H does not connect to the
// scanned chain", followed by "; rewind to height R" when the cache's rows
// below H hold another branch and R is the highest scanned height the cache
// still agrees with (see find_rewind_height).
//
// Both files are opened for this call only and closed on every path. Throws
// WalletError (the lower layer's message, or "Expected height of next
// CompactBlock to be N, but was M", or an anchor-mismatch text, or the chain
// break above) and lets internal failures through; either way the block in
// progress leaves nothing and every block before it is committed, so a later
// call resumes there (only a failing COMMIT loses its whole batch: the
// database then ends at the batch's start). An exception thrown by progress
// ends the call after the commit it was called for.
void scan_cached_blocks(const std::string& cache_path, const std::string& data_path,
                        const ScanProgress& progress = {});

// Where a scan's calling thread spent its time (wall clock), for measurements.
struct ScanTimings {
  std::chrono::nanoseconds waiting{};    // for blocks read and prepared ahead
  std::chrono::nanoseconds scanning{};   // spends, the tree, new notes and their witnesses
  std::chrono::nanoseconds witnesses{};  // the tracked witnesses: leaves, roots, stored forms
  std::chrono::nanoseconds writing{};    // SQLite writes and commits
};

// How a scan spreads its work.
struct ScanOptions {
  // Threads that decode and trial-decrypt blocks ahead of the commits; 0
  // takes KVOLT_SCAN_THREADS from the environment when it is a positive
  // decimal number, else the number of processors online. With 1 every block
  // is prepared by the calling thread just before its commit. The count
  // changes only the speed: the data database ends byte for byte the same.
  unsigned threads = 0;
  // Blocks are scanned in batches without the write lock, and each batch is
  // then written and committed in one transaction: a batch ends once it
  // holds commit_blocks blocks, or commit_interval has passed since its
  // first block was scanned, or its witnesses and trees reach 16 MiB.
  std::size_t commit_blocks = 1000;
  std::chrono::milliseconds commit_interval{250};
  // When set, the call adds its time to it (the calling thread's time only).
  ScanTimings* timings = nullptr;
};

// scan_cached_blocks as above with explicit options. While block h is
// committed, up to a few hundred later cache rows (and at most a few MiB of
// them) are read and prepared; whatever goes wrong with a later row (a read
// error, a decode error, a failed trial decryption) is reported only when its
// turn comes, exactly as a one-block-at-a-time scan would report it.
void scan_cached_blocks(const std::string& cache_path, const std::string& data_path, const ScanProgress& progress,
                        const ScanOptions& options);

// The thread count options.threads = 0 stands for (at least 1).
unsigned default_scan_threads();

}  // namespace kvolt::store
