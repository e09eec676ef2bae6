#include "compact/block_read_ahead.hpp"

#include <utility>
#include <vector>

#include "util/error.hpp"

namespace kvolt::compact {
namespace {

// Sets p to value unless it is already set.
template <class T>
void set_once(std::promise<T>& p, T value) {
  try {
    p.set_value(std::move(value));
  } catch (const std::future_error&) {
    // already set
  }
}

}  // namespace

BlockReadAhead::BlockReadAhead(std::function<std::optional<CacheRow>()> read_row, std::span<const fields::Fs> ivks,
                               unsigned threads, const notes::CommitmentTree& tree)
    : read_row_(std::move(read_row)), ivks_(ivks), limit_(threads > 1 ? kMaxBlocksAhead : 1) {
  ensure(threads >= 1, "a scan has at least one thread");
  if (threads > 1) {
    pool_.emplace(threads);
    std::promise<std::uint64_t> position;
    next_position_ = position.get_future().share();
    position.set_value(tree.size());
    std::promise<SharedTree> before;
    next_tree_ = before.get_future().share();
    before.set_value(std::make_shared<const notes::CommitmentTree>(tree));
  }
}

std::optional<AheadRow> BlockReadAhead::next() {
  fill();
  if (ahead_.empty()) return std::nullopt;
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

PreparedPending BlockReadAhead::start(util::Bytes data, std::shared_ptr<std::atomic<std::size_t>> bytes) {
  bytes->store(data.capacity(), std::memory_order_relaxed);
  // The encoding is dropped as soon as it is decoded: the task moves it out.
  auto encoded = std::make_shared<util::Bytes>(std::move(data));
  if (!pool_) {
    return PreparedPending::deferred([encoded, ivks = ivks_]() -> std::shared_ptr<const PreparedBlock> {
      return std::make_shared<const PreparedBlock>(prepare_block(std::exchange(*encoded, {}), ivks));
    });
  }
  auto position = next_position_;
  auto tree_before = next_tree_;
  auto next_position = std::make_shared<std::promise<std::uint64_t>>();
  auto next_tree = std::make_shared<std::promise<SharedTree>>();
  next_position_ = next_position->get_future().share();
  next_tree_ = next_tree->get_future().share();
  return pool_->compute([encoded, bytes, ivks = ivks_, position, tree_before, next_position, next_tree,
                         want_roots = want_roots_]() -> std::shared_ptr<const PreparedBlock> {
    const DeferredFailureLog ahead_of_the_scan;
    auto block = std::make_shared<PreparedBlock>();
    try {
      *block = prepare_block(std::exchange(*encoded, {}), ivks);
    } catch (...) {
      bytes->store(0, std::memory_order_relaxed);
      // The scan stops at this block: what follows it does not matter.
      set_once(*next_position, std::uint64_t{0});
      set_once(*next_tree, SharedTree{});
      throw;
    }
    try {
      const std::vector<notes::Node> leaves = readable_leaves(*block);
      const std::uint64_t first = position.get();
      set_once(*next_position, first + leaves.size());
      notes::CombineMemo hashes;
      notes::CombineMemo* const memo = leaves.size() <= kMaxLeavesHashedAhead ? &hashes : nullptr;
      if (memo) {
        for (const notes::CombineEntry& e : notes::subtree_combines(first, leaves)) hashes.insert(e);
      }
      if (const SharedTree before = tree_before.get()) {
        auto after = std::make_shared<notes::CommitmentTree>(*before);
        for (const notes::Node& leaf : leaves) after->append(leaf, memo);
        set_once(*next_tree, SharedTree(after));
        // An unchanged tree has the root the previous block hashed.
        if (memo && !leaves.empty() && want_roots->load(std::memory_order_relaxed)) after->root(memo);
      }
      set_once(*next_tree, SharedTree{});
      block->tree_hashes = hashes.entries();
    } catch (...) {
      // The hashes only save time: without them the scan hashes as it goes.
      block->tree_hashes.clear();
      set_once(*next_position, std::uint64_t{0});
      set_once(*next_tree, SharedTree{});
    }
    bytes->store(block->bytes(), std::memory_order_relaxed);
    return block;
  });
}

void BlockReadAhead::fill() {
  while (!rows_done_ && ahead_.size() < limit_ && (ahead_.empty() || bytes_ahead() < kMaxBytesAhead)) {
    AheadRow ahead;
    try {
      const DeferredFailureLog ahead_of_the_scan;
      std::optional<CacheRow> row = read_row_();
      if (!row) {
        rows_done_ = true;
        return;
      }
      ahead.height = row->height;
      ahead.bytes = std::make_shared<std::atomic<std::size_t>>(0);
      ahead.prepared = start(std::move(row->data), ahead.bytes);
    } catch (...) {
      ahead = AheadRow{};
      ahead.read_failure = std::current_exception();
      rows_done_ = true;
    }
    ahead_.push_back(std::move(ahead));
  }
}

}  // namespace kvolt::compact
