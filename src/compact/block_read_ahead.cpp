#include "compact/block_read_ahead.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "util/error.hpp"

namespace kvolt::compact {
namespace {

using SharedTree = std::shared_ptr<const notes::CommitmentTree>;

// Sets p to value unless it is already set.
template <class T>
void set_once(std::promise<T>& p, T value) {
  try {
    p.set_value(std::move(value));
  } catch (const std::future_error&) {
    // already set
  }
}

// Computes into each block's tree_hashes, for consecutive decoded blocks
// whose first readable leaf is at position first, the hashes of the subtrees
// wholly inside each and, given the tree before them, those joining each to
// the tree before it and (want_roots) those of the root after it, the roots
// of all blocks hashed side by side. Returns the tree after the blocks, or
// nothing where before is nothing or the hashing failed (the hashes only save
// time: without them the scan hashes as it goes).
SharedTree hash_ahead(std::span<BlockPreparation> blocks, std::uint64_t first, SharedTree tree, bool want_roots) {
  try {
    std::vector<notes::CombineMemo> memos(blocks.size());
    std::vector<SharedTree> rooted_trees;
    std::vector<notes::CombineMemo*> rooted_memos;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const std::vector<notes::Node> leaves = readable_leaves(blocks[i].block);
      notes::CombineMemo* const memo = leaves.size() <= kMaxLeavesHashedAhead ? &memos[i] : nullptr;
      if (memo) {
        for (const notes::CombineEntry& e : notes::subtree_combines(first, leaves)) memo->insert(e);
      }
      first += leaves.size();
      if (!tree) continue;
      auto after = std::make_shared<notes::CommitmentTree>(*tree);
      for (const notes::Node& leaf : leaves) after->append(leaf, memo);
      tree = after;
      // An unchanged tree has the root the previous block hashed.
      if (memo && !leaves.empty() && want_roots) {
        rooted_trees.push_back(tree);
        rooted_memos.push_back(memo);
      }
    }
    std::vector<const notes::CommitmentTree*> roots;
    for (const SharedTree& t : rooted_trees) roots.push_back(t.get());
    const std::vector<std::vector<notes::CombineEntry>> combines = notes::root_combines(roots);
    for (std::size_t r = 0; r < combines.size(); ++r)
      for (const notes::CombineEntry& e : combines[r]) rooted_memos[r]->insert(e);
    for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i].block.tree_hashes = memos[i].entries();
    return tree;
  } catch (...) {
    for (BlockPreparation& b : blocks) b.block.tree_hashes.clear();
    return nullptr;
  }
}

}  // namespace

BlockReadAhead::BlockReadAhead(std::function<std::optional<CacheRow>()> read_row, std::span<const fields::Fs> ivks,
                               unsigned threads, const notes::CommitmentTree& tree)
    : read_row_(std::move(read_row)), ivks_(ivks), limit_(threads > 1 ? kMaxBlocksAhead : kMaxGroupRows) {
  ensure(threads >= 1, "a scan has at least one thread");
  if (threads > 1) pool_.emplace(threads);
  std::promise<std::uint64_t> position;
  next_position_ = position.get_future().share();
  position.set_value(tree.size());
  std::promise<SharedTree> before;
  next_tree_ = before.get_future().share();
  before.set_value(std::make_shared<const notes::CommitmentTree>(tree));
}

std::optional<AheadRow> BlockReadAhead::next() {
  fill();
  if (ahead_.empty()) return std::nullopt;
  // The scan asks for the open group's first row: it cannot wait for more.
  if (ahead_.size() == open_.data.size()) start_group();
  AheadRow row = std::move(ahead_.front());
  ahead_.pop_front();
  fill();
  return row;
}

std::size_t BlockReadAhead::bytes_ahead() const {
  std::size_t n = 0;
  for (const AheadRow& row : ahead_) {
    if (row.bytes) n += row.bytes->load(std::memory_order_relaxed);
  }
  return n;
}

void BlockReadAhead::add_to_group(CacheRow row) {
  // Everything that may throw comes first, so that a failure leaves ahead_
  // and the open group as they were.
  std::promise<std::shared_ptr<const PreparedBlock>> promise;
  std::shared_future<std::shared_ptr<const PreparedBlock>> prepared = promise.get_future().share();
  AheadRow ahead;
  ahead.height = row.height;
  ahead.bytes = std::make_shared<std::atomic<std::size_t>>(row.data.capacity());
  if (pool_) {
    ahead.prepared = PreparedPending(std::move(prepared));
  } else {
    if (!open_deferred_) open_deferred_ = std::make_shared<DeferredGroup>();
    ahead.prepared = PreparedPending::deferred([group = open_deferred_, prepared] {
      group->run();
      return prepared.get();
    });
  }
  open_.prepared.reserve(open_.prepared.size() + 1);
  open_.bytes.reserve(open_.bytes.size() + 1);
  open_.data.reserve(open_.data.size() + 1);
  ahead_.push_back(std::move(ahead));
  open_.trials += (1 + row.data.size() / kEstimatedOutputBytes) * std::max<std::size_t>(ivks_.size(), 1);
  open_.prepared.push_back(std::move(promise));
  open_.bytes.push_back(ahead_.back().bytes);
  open_.data.push_back(std::move(row.data));
}

bool BlockReadAhead::group_full() const {
  return open_.trials >= kGroupTrials || open_.data.size() >= kMaxGroupRows;
}

void BlockReadAhead::start_group() {
  if (open_.data.empty()) return;
  auto group = std::make_shared<Group>(std::exchange(open_, {}));
  // The position and tree before the group, and the promises of those after
  // it; with one thread the previous group has set them already.
  const std::shared_future<std::uint64_t> position = next_position_;
  const std::shared_future<SharedTree> tree_before = next_tree_;
  auto next_position = std::make_shared<std::promise<std::uint64_t>>();
  auto next_tree = std::make_shared<std::promise<SharedTree>>();
  next_position_ = next_position->get_future().share();
  next_tree_ = next_tree->get_future().share();
  auto task = [group, ivks = ivks_, position, tree_before, next_position, next_tree, want_roots = want_roots_] {
    const DeferredFailureLog ahead_of_the_scan;
    Group& g = *group;
    const std::size_t n = g.data.size();
    std::vector<BlockPreparation> blocks;
    try {
      const std::vector<util::ByteSpan> data(g.data.begin(), g.data.end());
      blocks = prepare_blocks(data, ivks);
    } catch (...) {
      // Not any one block's failure: the scan meets it at the group's first row.
      for (std::size_t i = 0; i < n; ++i) g.prepared[i].set_exception(std::current_exception());
      set_once(*next_position, std::uint64_t{0});
      set_once(*next_tree, SharedTree{});
      return;
    }
    // The encodings are dropped as soon as they are decoded.
    g.data = {};
    // The scan stops at the first block that does not decode: the tree
    // hashes of those after it do not matter.
    std::size_t usable = 0;
    while (usable < n && !blocks[usable].error) ++usable;
    const std::uint64_t first = position.get();
    std::uint64_t end = first;
    for (std::size_t i = 0; i < usable; ++i) end += blocks[i].block.readable.size();
    set_once(*next_position, usable == n ? end : std::uint64_t{0});
    const SharedTree after = hash_ahead(std::span(blocks).first(usable), first, tree_before.get(),
                                        want_roots->load(std::memory_order_relaxed));
    set_once(*next_tree, usable == n ? after : SharedTree{});
    for (std::size_t i = 0; i < n; ++i) {
      if (blocks[i].error) {
        g.bytes[i]->store(0, std::memory_order_relaxed);
        g.prepared[i].set_exception(blocks[i].error);
        continue;
      }
      auto block = std::make_shared<const PreparedBlock>(std::move(blocks[i].block));
      g.bytes[i]->store(block->bytes(), std::memory_order_relaxed);
      g.prepared[i].set_value(std::move(block));
    }
  };
  if (pool_) {
    pool_->compute(std::move(task));
  } else {
    open_deferred_->before = std::exchange(last_deferred_, open_deferred_);
    open_deferred_->task = std::move(task);
    open_deferred_.reset();
  }
}

void BlockReadAhead::DeferredGroup::run() {
  std::call_once(once, [this] {
    if (before) before->run();
    before.reset();
    std::exchange(task, {})();
  });
}

void BlockReadAhead::fill() {
  // With one thread the next group is read only once every row read is taken.
  if (!pool_ && !ahead_.empty()) return;
  while (!rows_done_ && ahead_.size() < limit_ && (ahead_.empty() || bytes_ahead() < kMaxBytesAhead)) {
    try {
      const DeferredFailureLog ahead_of_the_scan;
      std::optional<CacheRow> row = read_row_();
      if (!row) {
        rows_done_ = true;
        break;
      }
      add_to_group(std::move(*row));
    } catch (...) {
      // The rows before the failure are prepared; nothing is read after it.
      start_group();
      AheadRow failed;
      failed.read_failure = std::current_exception();
      ahead_.push_back(std::move(failed));
      rows_done_ = true;
      break;
    }
    if (group_full()) {
      start_group();
      if (!pool_) break;
    }
  }
  if (rows_done_ || !pool_) start_group();
}

}  // namespace kvolt::compact
