// The witnesses of the notes a scan tracks, brought through each block off
// the scan's own thread. Every witness must absorb the block's leaves, have
// its root compared with the tree's and its stored form made: work
// proportional to the tracked notes at every block. On a thread of its own,
// in block order, it overlaps with the scan's SQLite writes; the scan waits
// for a block's result only when it writes that block's rows.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "compact/block_preparation.hpp"
#include "notes/commitment_tree.hpp"
#include "notes/incremental_witness.hpp"
#include "parallel/worker_pool.hpp"
#include "util/bytes.hpp"

namespace kvolt::store {

// The tracked witnesses after one block.
struct BlockWitnesses {
  // The stored form of every tracked witness, in row order: those tracked
  // before the block, then the block's new ones.
  std::vector<util::Bytes> stored;
  // The first of them, in the same order, whose root is not the tree's, and
  // that root.
  std::optional<std::size_t> mismatch;
  notes::Node mismatch_root;
};

using PendingWitnesses = parallel::Pending<std::shared_ptr<const BlockWitnesses>>;

class TrackedWitnesses {
 public:
  // With own_thread, the work runs on a thread of this object, hashing
  // through a memo of its own (fed with each block's tree hashes computed
  // ahead); without, on the calling thread inside advance(), through
  // scan_memo, which must outlive this object.
  TrackedWitnesses(std::vector<notes::IncrementalWitness> witnesses, bool own_thread, notes::CombineMemo& scan_memo);
  TrackedWitnesses(const TrackedWitnesses&) = delete;
  TrackedWitnesses& operator=(const TrackedWitnesses&) = delete;

  // Witnesses tracked, counting those of the blocks handed over so far.
  std::size_t size() const { return count_; }

  // Brings every tracked witness through block: appends its readable leaves
  // in order and compares each root with root (the tree's after the block);
  // then compares the block's new witnesses (added, in row order, already
  // through the block) and tracks them from now on. Blocks are handed over
  // in order. Appending to a full witness is an internal failure "Tree is
  // full", which the result rethrows; so do the results of later blocks.
  PendingWitnesses advance(std::shared_ptr<const compact::PreparedBlock> block, const notes::Node& root,
                           std::vector<notes::IncrementalWitness> added);

  // Bytes of a stored witness, on average over those made so far; 0 before
  // the first.
  std::size_t average_stored_bytes() const;

 private:
  BlockWitnesses run(const compact::PreparedBlock& block, const notes::Node& root,
                     std::vector<notes::IncrementalWitness> added);
  BlockWitnesses run_block(const compact::PreparedBlock& block, const notes::Node& root,
                           std::vector<notes::IncrementalWitness> added);

  std::vector<notes::IncrementalWitness> witnesses_;
  std::exception_ptr failure_;  // the first failure of run
  std::size_t count_;
  notes::CombineMemo own_memo_;
  notes::CombineMemo& memo_;  // own_memo_ on the thread, else the scan's
  std::atomic<std::uint64_t> stored_bytes_{0};
  std::atomic<std::uint64_t> stored_count_{0};
  // Declared last, so destroyed first: its running task finishes (queued
  // ones are dropped) before the witnesses and memo it uses go.
  std::optional<parallel::WorkerPool> thread_;
};

}  // namespace kvolt::store
