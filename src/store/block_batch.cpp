/*
 * Gathers the writes of several blocks into one transaction and commits it on the calling thread
 * or on a worker. The first begin_block opens the transaction, each block adds a savepoint and
 * then a height, and commit_open empties tx_ and heights_ whichever thread runs it. While a
 * background commit runs, those two members belong to the worker; in_block_ and in_flight_ stay
 * with the caller, and the two atomics tell how the commit stands.
 */
#include "store/block_batch.hpp"

#include <sqlite3.h>

#include <utility>

#include "util/error.hpp"

namespace kvolt::store {

BlockBatch::BlockBatch(Connection& db)
    : db_(db),
      savepoint_(db.prepare("SAVEPOINT block")),
      release_(db.prepare("RELEASE block")),
      rollback_to_(db.prepare("ROLLBACK TO block")) {}

BlockBatch::~BlockBatch() {
  try {
    wait();
  } catch (...) {
    // The caller is already failing, or never asked: the batch is lost.
  }
}

bool BlockBatch::begin_block() {
  ensure(!in_block_, "one block at a time");
  ensure(!in_flight_, "no commit in flight");
  const bool fresh = !tx_;
  if (fresh) tx_.emplace(db_);
  savepoint_.execute();
  in_block_ = true;
  return fresh;
}

void BlockBatch::end_block(std::int32_t height) {
  ensure(in_block_, "a block was begun");
  release_.execute();
  in_block_ = false;
  // Recorded after RELEASE has succeeded, so a block whose release threw is not reported as
  // durable.
  heights_.push_back(height);
}

std::vector<std::int32_t> BlockBatch::commit() {
  ensure(!in_block_, "no block in progress");
  ensure(!in_flight_, "no commit in flight");
  return commit_open();
}

std::vector<std::int32_t> BlockBatch::commit_open() {
  if (!tx_) return {};
  std::vector<std::int32_t> heights = std::exchange(heights_, {});
  const auto ended = [this] {
    // The time is stored before the flag is cleared: a reader whose acquire load sees committing_
    // false then also sees the end of this commit, not of the one before.
    committed_at_.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
    committing_.store(false, std::memory_order_release);
  };
  try {
    tx_->commit();
  } catch (...) {
    tx_.reset();  // rolls back what the failed COMMIT left
    ended();
    throw;
  }
  tx_.reset();
  ended();
  return heights;
}

void BlockBatch::commit_in_background() {
  ensure(!in_block_, "no block in progress");
  ensure(!in_flight_, "one commit in flight");
  if (!tx_) return;
  // One thread, started with the first commit and kept for the next ones.
  if (!thread_) thread_.emplace(1);
  // Raised before the job is queued; in the other order a quick commit could clear the flag first
  // and leave it stuck at true.
  committing_.store(true, std::memory_order_release);
  in_flight_ = thread_->compute([this] { return commit_open(); });
}

std::optional<BlockBatch::Clock::time_point> BlockBatch::lock_free_since() const {
  if (committing_.load(std::memory_order_acquire)) return std::nullopt;
  return Clock::time_point(Clock::duration(committed_at_.load(std::memory_order_acquire)));
}

std::vector<std::int32_t> BlockBatch::wait() {
  if (!in_flight_) return {};
  // in_flight_ is emptied before waiting, so a failure is rethrown once and a second wait()
  // returns an empty list.
  const parallel::Pending<std::vector<std::int32_t>> pending = *std::exchange(in_flight_, std::nullopt);
  return pending.wait();
}

std::vector<std::int32_t> BlockBatch::commit_after_failure() noexcept {
  try {
    wait();
    if (in_block_) {
      in_block_ = false;
      // Without a transaction SQLite abandoned it, and the savepoint with it.
      if (sqlite3_get_autocommit(db_.handle()) != 0) {
        tx_.reset();
        heights_.clear();
        return {};
      }
      // ROLLBACK TO undoes the block's writes but leaves the savepoint open; RELEASE then removes
      // it, and the transaction holds just the finished blocks.
      rollback_to_.execute();
      release_.execute();
    }
    return commit();
  } catch (...) {
    tx_.reset();
    heights_.clear();
    return {};
  }
}

}  // namespace kvolt::store
