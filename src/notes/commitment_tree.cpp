#include "notes/commitment_tree.hpp"

#include "notes/optional_codec.hpp"
#include "util/error.hpp"

namespace kvolt::notes {

namespace {

std::optional<Node> read_optional_node(util::ByteReader& reader) {
  return read_optional(reader, [](util::ByteReader& r) { return Node::read(r); });
}

void write_optional_node(util::ByteWriter& writer, const std::optional<Node>& node) {
  write_optional(writer, node, [](util::ByteWriter& w, const Node& n) { n.write(w); });
}

}  // namespace

PathFiller::PathFiller(std::span<const Node> nodes, const std::optional<Node>& last) {
  for (const Node& node : nodes) {
    if (size_ == queue_.size()) return;
    queue_[size_++] = node;
  }
  if (last && size_ < queue_.size()) queue_[size_++] = *last;
}

Node PathFiller::next(std::size_t level) {
  if (next_ < size_) return queue_[next_++];
  ensure(level <= kTreeDepth, "filler level within the tree");
  return empty_roots()[level];
}

CommitmentTree CommitmentTree::read(util::ByteReader& reader) {
  CommitmentTree tree;
  tree.left = read_optional_node(reader);
  tree.right = read_optional_node(reader);
  std::uint64_t count = reader.read_compact_size();
  // A frontier of 2^32 leaves has 31 parents; more cannot come from append and
  // would make size() and root() meaningless.
  if (count > kTreeDepth - 1) throw WalletError("tree has more than 31 parents");
  tree.parents.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) tree.parents.push_back(read_optional_node(reader));
  return tree;
}

void CommitmentTree::write(util::ByteWriter& writer) const {
  write_optional_node(writer, left);
  write_optional_node(writer, right);
  writer.write_compact_size(parents.size());
  for (const auto& parent : parents) write_optional_node(writer, parent);
}

util::Bytes CommitmentTree::to_bytes() const {
  util::ByteWriter writer;
  write(writer);
  return writer.take();
}

bool CommitmentTree::is_complete(std::size_t depth) const {
  if (depth == 0 || !left || !right || parents.size() != depth - 1) return false;
  for (const auto& parent : parents) {
    if (!parent) return false;
  }
  return true;
}

void CommitmentTree::append(const Node& leaf) { append(leaf, nullptr); }

void CommitmentTree::append(const Node& leaf, CombineMemo* memo) {
  if (is_complete(kTreeDepth)) throw WalletError(kTreeIsFull);
  if (!left) {
    left = leaf;
    return;
  }
  if (!right) {
    right = leaf;
    return;
  }
  // Carry the completed leaf pair up through the pending parents like a
  // binary counter.
  Node carry = combine(0, *left, *right, memo);
  left = leaf;
  right.reset();
  for (std::size_t i = 0;; ++i) {
    if (i == parents.size()) {
      parents.push_back(carry);
      return;
    }
    if (parents[i]) {
      carry = combine(i + 1, *parents[i], carry, memo);
      parents[i].reset();
    } else {
      parents[i] = carry;
      return;
    }
  }
}

Node CommitmentTree::root() const { return root(nullptr); }

Node CommitmentTree::root(CombineMemo* memo) const {
  PathFiller filler;
  return root_at(kTreeDepth, filler, memo);
}

Node CommitmentTree::root_at(std::size_t depth, PathFiller& filler) const { return root_at(depth, filler, nullptr); }

Node CommitmentTree::root_at(std::size_t depth, PathFiller& filler, CombineMemo* memo) const {
  ensure(depth >= 1 && depth <= kTreeDepth, "root depth between 1 and 32");
  // Evaluation order matters for the filler: left's value is taken first.
  Node l = left ? *left : filler.next(0);
  Node r = right ? *right : filler.next(0);
  Node root = combine(0, l, r, memo);
  for (std::size_t i = 0; i < parents.size(); ++i) {
    root = parents[i] ? combine(i + 1, *parents[i], root, memo) : combine(i + 1, root, filler.next(i + 1), memo);
  }
  for (std::size_t d = parents.size() + 1; d < depth; ++d) root = combine(d, root, filler.next(d), memo);
  return root;
}

std::uint64_t CommitmentTree::size() const {
  std::uint64_t n = (left ? 1 : 0) + (right ? 1 : 0);
  for (std::size_t i = 0; i < parents.size(); ++i) {
    if (parents[i]) n += std::uint64_t{1} << (i + 1);
  }
  return n;
}

std::vector<CombineEntry> subtree_combines(std::uint64_t start, std::span<const Node> leaves) {
  std::vector<CombineEntry> out;
  // The complete nodes of the current level: index of the first one (its
  // position divided by 2^level) and the values, consecutive.
  std::uint64_t first = start;
  std::vector<Node> level_nodes(leaves.begin(), leaves.end());
  // The pairs of one level are independent: hashed side by side
  // (combine_many), at most kPairsPerCall at a time.
  constexpr std::size_t kPairsPerCall = 64;
  std::vector<Node> lefts, rights, values;
  for (std::size_t level = 0; level < kTreeDepth && level_nodes.size() >= 2; ++level) {
    // An odd first index is a right child whose left sibling lies before the
    // range: it has no parent here.
    const std::size_t skip = first % 2;
    std::vector<Node> parents;
    parents.reserve(level_nodes.size() / 2);
    for (std::size_t i = skip; i + 1 < level_nodes.size();) {
      lefts.clear();
      rights.clear();
      for (; i + 1 < level_nodes.size() && lefts.size() < kPairsPerCall; i += 2) {
        lefts.push_back(level_nodes[i]);
        rights.push_back(level_nodes[i + 1]);
      }
      values.resize(lefts.size());
      combine_many(level, lefts, rights, values);
      for (std::size_t k = 0; k < values.size(); ++k) {
        parents.push_back(values[k]);
        out.push_back(CombineEntry{level, lefts[k], rights[k], values[k]});
      }
    }
    first = (first + skip) / 2;
    level_nodes = std::move(parents);
  }
  return out;
}

std::vector<std::vector<CombineEntry>> root_combines(std::span<const CommitmentTree* const> trees) {
  const auto& empty = empty_roots();
  const std::size_t n = trees.size();
  std::vector<std::vector<CombineEntry>> out(n);
  std::vector<Node> lefts(n), rights(n), values(n);
  // The pairs of root_at with every missing node the empty root of its level.
  for (std::size_t level = 0; level < kTreeDepth; ++level) {
    for (std::size_t t = 0; t < n; ++t) {
      const CommitmentTree& tree = *trees[t];
      if (level == 0) {
        lefts[t] = tree.left ? *tree.left : empty[0];
        rights[t] = tree.right ? *tree.right : empty[0];
      } else if (level - 1 < tree.parents.size() && tree.parents[level - 1]) {
        lefts[t] = *tree.parents[level - 1];
        rights[t] = values[t];
      } else {
        lefts[t] = values[t];
        rights[t] = empty[level];
      }
    }
    combine_many(level, lefts, rights, values);
    for (std::size_t t = 0; t < n; ++t) out[t].push_back(CombineEntry{level, lefts[t], rights[t], values[t]});
  }
  return out;
}

}  // namespace kvolt::notes
