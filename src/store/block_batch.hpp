// Scanned blocks written in batches: one "BEGIN IMMEDIATE" transaction holds
// the blocks of a batch, each inside its own savepoint. A failure inside a
// block undoes that block's savepoint only and commits the blocks before it,
// so a failed scan leaves every block below the failing one and nothing of
// it, as a commit per block would; a reader or a crash sees the database at
// a batch's end, which is always a block's end. The disk's syncs are paid
// once per batch instead of once per block.
//
// A batch's COMMIT, which waits for the disk's syncs, may run on a thread of
// the batch (commit_in_background) while the caller computes the next batch;
// the caller leaves the connection alone until wait() has returned. The
// write lock is held exactly as long as with a commit in line, and a reader
// or a crash still sees the database at the end of a committed batch.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "parallel/worker_pool.hpp"
#include "store/sqlite.hpp"

namespace kvolt::store {

class BlockBatch {
 public:
  using Clock = std::chrono::steady_clock;

  explicit BlockBatch(Connection& db);
  BlockBatch(const BlockBatch&) = delete;
  BlockBatch& operator=(const BlockBatch&) = delete;
  // Waits for a commit in flight (its failure is not reported).
  ~BlockBatch();

  // Starts a block's writes: begins the batch's transaction when none is
  // open (returns true then), and a savepoint for the block.
  bool begin_block();

  // The block's writes are complete; it commits with the batch.
  void end_block(std::int32_t height);

  // Commits the open batch (if any) and returns the heights it made durable,
  // in order. Throws DatabaseError when COMMIT fails; the batch is then
  // rolled back, as if the failure had come at its first block.
  std::vector<std::int32_t> commit();

  // Starts commit() of the open batch (if any) on the batch's thread and
  // returns at once. Until wait() returns, the connection is the commit's.
  void commit_in_background();

  // Waits for the commit in flight and returns what commit() returned, or
  // rethrows its failure; nothing in flight: returns nothing.
  std::vector<std::int32_t> wait();

  // When the last commit ended (the write lock has been free since, until
  // the next begin_block), or nothing while one is in flight; the clock's
  // epoch before the first.
  std::optional<Clock::time_point> lock_free_since() const;

  // After a failure (first waits for a commit in flight): undoes the block
  // in progress, if any, and commits the blocks before it; returns the
  // heights made durable. Errors are not thrown (the caller reports the
  // first failure): when SQLite has already abandoned the transaction (it
  // does on some I/O errors), or the commit fails, the batch is lost and
  // nothing is returned.
  std::vector<std::int32_t> commit_after_failure() noexcept;

 private:
  std::vector<std::int32_t> commit_open();

  Connection& db_;
  std::optional<Transaction> tx_;
  bool in_block_ = false;
  std::vector<std::int32_t> heights_;
  Statement savepoint_;
  Statement release_;
  Statement rollback_to_;
  std::optional<parallel::Pending<std::vector<std::int32_t>>> in_flight_;
  std::atomic<bool> committing_{false};
  std::atomic<Clock::rep> committed_at_{0};  // time_since_epoch of the last commit's end
  // Declared last, so destroyed first: a commit still running finishes
  // before the members it uses go.
  std::optional<parallel::WorkerPool> thread_;
};

}  // namespace kvolt::store
