/*
 * Keeps the commitment-tree witnesses of tracked notes in step with the chain and turns each into
 * its stored bytes. advance hands a block to run, either queued on a single worker or called at
 * once, and both ways give the same kind of shared result. run refuses further blocks after a
 * first failure and otherwise passes to run_block, which updates the witnesses in place, so blocks
 * must arrive in chain order.
 */
#include "store/tracked_witnesses.hpp"

#include <exception>
#include <future>
#include <utility>

#include "util/error.hpp"

namespace kvolt::store {

TrackedWitnesses::TrackedWitnesses(std::vector<notes::IncrementalWitness> witnesses, bool own_thread,
                                   notes::CombineMemo& scan_memo)
    : witnesses_(std::move(witnesses)), count_(witnesses_.size()), memo_(own_thread ? own_memo_ : scan_memo) {
  // One thread: the pool runs its tasks in the order they are queued.
  if (own_thread) thread_.emplace(1);
}

PendingWitnesses TrackedWitnesses::advance(std::shared_ptr<const compact::PreparedBlock> block, const notes::Node& root,
                                           std::vector<notes::IncrementalWitness> added) {
  // Counted here on the caller's thread, so size() needs no look at witnesses_, which the worker
  // may be changing. The new notes count at once, before their block has been processed.
  count_ += added.size();
  if (thread_) {
    return thread_->compute([this, block = std::move(block), root, added = std::move(added)]() mutable {
      return std::shared_ptr<const BlockWitnesses>(std::make_shared<BlockWitnesses>(run(*block, root, std::move(added))));
    });
  }
  // Without a worker the result is ready on return. A failure travels in the result too, so
  // callers meet it in the same place in both modes: when they read it.
  std::promise<std::shared_ptr<const BlockWitnesses>> done;
  try {
    done.set_value(std::make_shared<BlockWitnesses>(run(*block, root, std::move(added))));
  } catch (...) {
    done.set_exception(std::current_exception());
  }
  return PendingWitnesses(done.get_future().share());
}

std::size_t TrackedWitnesses::average_stored_bytes() const {
  const std::uint64_t n = stored_count_.load(std::memory_order_relaxed);
  return n == 0 ? 0 : static_cast<std::size_t>(stored_bytes_.load(std::memory_order_relaxed) / n);
}

BlockWitnesses TrackedWitnesses::run(const compact::PreparedBlock& block, const notes::Node& root,
                                     std::vector<notes::IncrementalWitness> added) {
  // After a failure the witnesses are part-way through a block: no later
  // block can be advanced from them.
  if (failure_) std::rethrow_exception(failure_);
  try {
    return run_block(block, root, std::move(added));
  } catch (...) {
    failure_ = std::current_exception();
    throw;
  }
}

BlockWitnesses TrackedWitnesses::run_block(const compact::PreparedBlock& block, const notes::Node& root,
                                           std::vector<notes::IncrementalWitness> added) {
  if (&memo_ == &own_memo_) {
    // The scan's memo got these hashes; this one learns them here.
    own_memo_.next_generation();
    for (const notes::CombineEntry& e : block.tree_hashes) own_memo_.insert(e);
  }
  const std::vector<notes::Node> leaves = compact::readable_leaves(block);
  BlockWitnesses out;
  out.stored.reserve(witnesses_.size() + added.size());
  const auto finish = [&](const notes::IncrementalWitness& w) {
    if (!out.mismatch) {
      const notes::Node witness_root = w.root(&memo_);
      if (witness_root != root) {
        // The entry is pushed below, so the size is still this witness's index: with three older
        // witnesses and two new ones, a bad second new one gives 4. Later roots are not computed,
        // but stored forms are still made.
        out.mismatch = out.stored.size();
        out.mismatch_root = witness_root;
      }
    }
    out.stored.push_back(w.to_bytes());
  };
  for (notes::IncrementalWitness& w : witnesses_) {
    for (const notes::Node& leaf : leaves) {
      try {
        w.append(leaf, &memo_);
      } catch (const WalletError& e) {
        internal_failure(e.what());
      }
    }
    finish(w);
  }
  for (notes::IncrementalWitness& w : added) {
    finish(w);
    witnesses_.push_back(std::move(w));
  }
  std::uint64_t bytes = 0;
  for (const util::Bytes& s : out.stored) bytes += s.size();
  // The totals only feed an average, so relaxed order is enough; a reader may catch one updated
  // before the other.
  stored_bytes_.fetch_add(bytes, std::memory_order_relaxed);
  stored_count_.fetch_add(out.stored.size(), std::memory_order_relaxed);
  return out;
}

}  // namespace kvolt::store
