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

bool BlockBatch::begin_block() {
  ensure(!in_block_, "one block at a time");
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
  heights_.push_back(height);
}

std::vector<std::int32_t> BlockBatch::commit() {
  ensure(!in_block_, "no block in progress");
  if (!tx_) return {};
  std::vector<std::int32_t> heights = std::exchange(heights_, {});
  try {
    tx_->commit();
  } catch (...) {
    tx_.reset();  // rolls back what the failed COMMIT left
    throw;
  }
  tx_.reset();
  return heights;
}

std::vector<std::int32_t> BlockBatch::commit_after_failure() noexcept {
  try {
    if (in_block_) {
      in_block_ = false;
      // Without a transaction SQLite abandoned it, and the savepoint with it.
      if (sqlite3_get_autocommit(db_.handle()) != 0) {
        tx_.reset();
        heights_.clear();
        return {};
      }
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
