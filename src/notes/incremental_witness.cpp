/*
 * Keeps the authentication path of one leaf current while later leaves are appended. The tree
 * stays frozen as it was when that leaf was its last; later leaves gather in cursor until it is a
 * complete subtree, whose root then moves to filled. root and path complete the frozen tree from a
 * filler that yields the filled nodes, then the partial cursor's root, then empty roots. This
 * works because filled is kept in the order, bottom up, in which the tree's gaps are visited.
 */
#include "notes/incremental_witness.hpp"

#include "notes/optional_codec.hpp"
#include "util/error.hpp"

namespace kvolt::notes {

Node MerklePath::root(const Node& leaf) const {
  Node cur = leaf;
  for (std::size_t level = 0; level < kTreeDepth; ++level) {
    Node sibling = Node::from_fr(auth_path[level].sibling);
    // is_left gives the side of the sibling, not of the current node.
    cur = auth_path[level].is_left ? combine(level, sibling, cur) : combine(level, cur, sibling);
  }
  return cur;
}

IncrementalWitness IncrementalWitness::from_tree(const CommitmentTree& tree) {
  IncrementalWitness witness;
  witness.tree = tree;
  return witness;
}

IncrementalWitness IncrementalWitness::read(util::ByteReader& reader) {
  IncrementalWitness witness;
  witness.tree = CommitmentTree::read(reader);
  std::uint64_t count = reader.read_compact_size();
  for (std::uint64_t i = 0; i < count; ++i) witness.filled.push_back(Node::read(reader));
  witness.cursor = read_optional(reader, [](util::ByteReader& r) { return CommitmentTree::read(r); });
  // The depth is not stored; it follows from tree and filled, which stay unchanged while a cursor
  // is growing.
  witness.cursor_depth = witness.next_depth();
  return witness;
}

void IncrementalWitness::write(util::ByteWriter& writer) const {
  tree.write(writer);
  writer.write_compact_size(filled.size());
  for (const Node& node : filled) node.write(writer);
  write_optional(writer, cursor, [](util::ByteWriter& w, const CommitmentTree& t) { t.write(w); });
}

util::Bytes IncrementalWitness::to_bytes() const {
  util::ByteWriter writer;
  write(writer);
  return writer.take();
}

// With three leaves, right is absent and parents[0] present. The result is 0 at first, 2 once one
// node is filled (1 parent + 1 + 0 left over), and 3 after the next.
std::size_t IncrementalWitness::next_depth() const {
  // Each absent slot of the frontier (from the bottom) is a subtree to the
  // right still to be filled; the filled nodes account for the first of them.
  std::size_t skip = filled.size();
  auto slot = [&skip](bool present, std::size_t height) -> std::optional<std::size_t> {
    if (present) return std::nullopt;
    if (skip > 0) {
      --skip;
      return std::nullopt;
    }
    return height;
  };
  if (auto d = slot(tree.left.has_value(), 0)) return *d;
  if (auto d = slot(tree.right.has_value(), 0)) return *d;
  for (std::size_t i = 0; i < tree.parents.size(); ++i) {
    if (auto d = slot(tree.parents[i].has_value(), i + 1)) return *d;
  }
  return tree.parents.size() + 1 + skip;
}

void IncrementalWitness::append(const Node& leaf) { append(leaf, nullptr); }

void IncrementalWitness::append(const Node& leaf, CombineMemo* memo) {
  if (cursor) {
    try {
      cursor->append(leaf, memo);
    } catch (const WalletError&) {
      // A cursor started below has a depth under 32 and is removed once complete, so it cannot
      // fill up.
      internal_failure("cursor should not be full");
    }
    if (cursor->is_complete(cursor_depth)) {
      PathFiller empty;
      filled.push_back(cursor->root_at(cursor_depth, empty, memo));
      cursor.reset();
    }
    return;
  }
  std::size_t depth = next_depth();
  // Thrown before any member changes, so a full witness stays as it was.
  if (depth >= kTreeDepth) throw WalletError(kTreeIsFull);
  cursor_depth = depth;
  // A single leaf already completes a subtree of height 0, and is_complete(0) is false, so a
  // cursor would never be folded here.
  if (depth == 0) {
    filled.push_back(leaf);
  } else {
    CommitmentTree fresh;
    fresh.left = leaf;
    cursor = std::move(fresh);
  }
}

std::uint64_t IncrementalWitness::position() const {
  std::uint64_t size = tree.size();
  // Without this check, size - 1 would wrap around for an empty tree.
  ensure(size > 0, "a witness is of a leaf of a non-empty tree");
  return size - 1;
}

PathFiller IncrementalWitness::filler(CombineMemo* memo) const {
  std::optional<Node> cursor_root;
  if (cursor) {
    PathFiller empty;
    // Pads the unfinished subtree with empty roots up to its full height, so it can stand as the
    // next missing node after filled.
    cursor_root = cursor->root_at(cursor_depth, empty, memo);
  }
  return PathFiller(filled, cursor_root);
}

Node IncrementalWitness::root() const { return root(nullptr); }

Node IncrementalWitness::root(CombineMemo* memo) const {
  PathFiller fill = filler(memo);
  return tree.root_at(kTreeDepth, fill, memo);
}

MerklePath IncrementalWitness::path() const {
  if (!tree.left) throw WalletError(kPathAtBeginning);
  PathFiller fill = filler(nullptr);
  MerklePath path;
  std::size_t level = 0;
  auto put = [&](const Node& sibling, bool is_left) {
    ensure(level < kTreeDepth, "authentication path has 32 entries");
    path.auth_path[level++] = {sibling.to_fr(), is_left};
  };
  // The witnessed leaf is the last one in tree: right when present, with left as its sibling, else
  // left.
  if (tree.right) {
    put(*tree.left, true);
  } else {
    put(fill.next(0), false);
  }
  for (std::size_t i = 0; i < tree.parents.size(); ++i) {
    // A present parent is a finished subtree to the left of the path; a gap means the sibling is
    // on the right. The filler must be asked from low to high levels, as root_at does.
    if (tree.parents[i]) {
      put(*tree.parents[i], true);
    } else {
      put(fill.next(i + 1), false);
    }
  }
  // Above the frontier the path is always a left child. The entries add up to 1 + parents + (31 -
  // parents) = 32.
  for (std::size_t i = tree.parents.size(); i < kTreeDepth - 1; ++i) put(fill.next(i + 1), false);
  ensure(level == kTreeDepth, "authentication path has 32 entries");
  path.position = position();
  return path;
}

}  // namespace kvolt::notes
