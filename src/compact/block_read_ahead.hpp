// Reading and preparing blocks ahead of a sequential scan: while block h is
// committed, later blocks are decoded, their outputs converted and
// trial-decrypted, and their tree hashes computed, on a worker pool, within
// bounds that keep memory small.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "compact/block_preparation.hpp"
#include "fields/fields.hpp"
#include "parallel/worker_pool.hpp"
#include "notes/commitment_tree.hpp"
#include "util/bytes.hpp"

namespace kvolt::compact {

// One row of a block cache: its height and encoded CompactBlock.
struct CacheRow {
  std::int32_t height = 0;
  util::Bytes data;
};

// Look-ahead bounds: enough blocks to keep every thread busy while the
// commits run, few enough that memory stays small whatever the blocks hold.
// The bytes ahead are those the rows hold: a row's encoding until it is
// prepared, then its prepared block (PreparedBlock::bytes). A row is read
// only while they are below the bound, and one row is always allowed, so a
// row larger than the bound is prepared alone.
inline constexpr std::size_t kMaxBlocksAhead = 256;
inline constexpr std::size_t kMaxBytesAhead = std::size_t{8} << 20;
// Tree hashes are computed ahead only for blocks of at most this many
// readable outputs: computing and keeping them takes some 400 bytes per leaf
// while the task runs, and a block larger than any real one is hashed by the
// scan as it goes instead (the next blocks still get the tree after it).
inline constexpr std::size_t kMaxLeavesHashedAhead = 4096;
// Consecutive rows are prepared together (prepare_blocks), so that blocks of
// few outputs fill the vector lanes between them: a group takes rows until
// their trials (outputs times accounts, an account counted where there is
// none, for the epk checks) are estimated to reach kGroupTrials, at most
// kMaxGroupRows of them. A row's outputs are estimated from its encoded size
// (an output takes some 124 bytes): the estimate only steers the grouping,
// never a result.
inline constexpr std::size_t kGroupTrials = 64;
inline constexpr std::size_t kMaxGroupRows = 64;
inline constexpr std::size_t kEstimatedOutputBytes = 160;

using PreparedPending = parallel::Pending<std::shared_ptr<const PreparedBlock>>;

// One row read ahead: its height and its block being prepared (wait() yields
// it or throws its decode error), or the failure that reading it met.
struct AheadRow {
  std::int32_t height = 0;
  // The bytes the row holds now; its preparing task updates them.
  std::shared_ptr<std::atomic<std::size_t>> bytes;
  std::optional<PreparedPending> prepared;
  std::exception_ptr read_failure;
};

// Rows come out of next() in the order read_row gives them, each with its
// own prepared block (or decode error) as prepare_block gives it alone. With
// one thread nothing runs ahead: once every row read is taken, the next
// group's rows are read, and the scan's thread prepares them when it first
// waits for one of them.
//
// With more, up to the bounds above, each row is read as soon as there is
// room, and each group is prepared by a task on a pool of that many threads
// once it is full (or once the scan asks for its first row, or the rows
// end); a failure of read_row is kept in order, and nothing is read after
// it. Internal failures met while reading or preparing a row do not run the
// failure hook (DeferredFailureLog): the scan logs one (log_failure) only
// when it reaches that row. Each group's task (on either path) also computes,
// into its blocks' tree_hashes, the tree hashes the scan will ask for: those
// of the subtrees wholly inside a block (which need the position of its
// first readable leaf), those joining it to the tree before it and, after
// want_roots(), those of the tree's root after it (which need the tree before
// the block), the roots of the group's blocks hashed side by side. Task k
// learns both from task k-1 through promises (the position as soon as
// k-1 has counted its readable outputs, the tree once k-1 has appended its
// leaves) and passes them on. The pool runs tasks in submission order, so the
// earliest unfinished task never waits and the chain cannot deadlock. Every
// hash is computed by combine itself: a wrong or missing position or tree
// could only make the hashes useless (the scan then computes what it needs),
// never change a result.
class BlockReadAhead {
 public:
  // read_row returns the next row or nothing after the last; it may throw.
  // read_row's state and ivks must outlive this object; tree is the
  // commitment tree before the first row's block. Requires threads >= 1.
  BlockReadAhead(std::function<std::optional<CacheRow>()> read_row, std::span<const fields::Fs> ivks,
                 unsigned threads, const notes::CommitmentTree& tree);

  // The next row, or nothing after the last.
  std::optional<AheadRow> next();

  // From now on, tasks also hash the tree's root after their block (worth
  // it only when the scan has witnesses to compare with it).
  void want_roots() { want_roots_->store(true, std::memory_order_relaxed); }

 private:
  using SharedTree = std::shared_ptr<const notes::CommitmentTree>;

  // Rows read and not yet being prepared: the last rows of ahead_.
  struct Group {
    std::vector<util::Bytes> data;
    std::vector<std::shared_ptr<std::atomic<std::size_t>>> bytes;
    std::vector<std::promise<std::shared_ptr<const PreparedBlock>>> prepared;
    std::size_t trials = 0;  // estimated
  };

  // With one thread, a group's task runs at the first wait for one of its
  // rows, once the task of the group before it has run (so that the row read
  // last is released before its block is prepared, as a plain loop would).
  struct DeferredGroup {
    std::once_flag once;
    std::shared_ptr<DeferredGroup> before;  // dropped once run
    std::function<void()> task;             // dropped once run
    void run();
  };

  void add_to_group(CacheRow row);
  bool group_full() const;
  // Starts preparing the open group: on the pool, or (one thread) at the first
  // wait for one of its rows.
  void start_group();
  void fill();
  std::size_t bytes_ahead() const;

  std::function<std::optional<CacheRow>()> read_row_;
  std::span<const fields::Fs> ivks_;
  std::size_t limit_;
  std::optional<parallel::WorkerPool> pool_;
  std::shared_future<std::uint64_t> next_position_;
  std::shared_future<SharedTree> next_tree_;
  std::shared_ptr<std::atomic<bool>> want_roots_ = std::make_shared<std::atomic<bool>>(false);
  // Declared after the pool, so destroyed before it; the pool then drops the
  // queued tasks, lets running ones finish (they read only ivks, their own
  // row and the promises, which they share) and joins its threads.
  std::deque<AheadRow> ahead_;
  Group open_;
  std::shared_ptr<DeferredGroup> open_deferred_;  // one thread: of the open group
  std::shared_ptr<DeferredGroup> last_deferred_;  // one thread: of the last group started
  bool rows_done_ = false;
};

}  // namespace kvolt::compact
