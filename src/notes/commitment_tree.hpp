// The frontier of the append-only note commitment tree: enough of its
// rightmost edge to append leaves and compute the root, logarithmic in size.
//
// Stored form: optional left, optional right, compact-size count of parents,
// then each parent as an optional Node. The empty tree is 00 00 00.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "notes/node.hpp"
#include "util/bytes.hpp"

namespace kvolt::notes {

inline constexpr const char* kTreeIsFull = "Tree is full";

// Supplies the nodes missing from a partial tree when a root or path is
// computed: the queued nodes in order, then the empty root of the level asked
// for once the queue is exhausted. A root or path asks for at most one node
// per level, so nodes queued beyond kTreeDepth are never used and not kept
// (the queue lives in the object: computing a root allocates nothing).
class PathFiller {
 public:
  PathFiller() = default;
  // Queues nodes, then last when given.
  explicit PathFiller(std::span<const Node> nodes, const std::optional<Node>& last = std::nullopt);
  // Requires level <= 32.
  Node next(std::size_t level);

 private:
  std::array<Node, kTreeDepth> queue_;
  std::size_t size_ = 0;
  std::size_t next_ = 0;
};

struct CommitmentTree {
  // Left and right leaf of the rightmost leaf pair.
  std::optional<Node> left;
  std::optional<Node> right;
  // parents[i]: the completed subtree of height i+1 waiting for its right
  // sibling, when present. At most kTreeDepth - 1 elements.
  std::vector<std::optional<Node>> parents;

  // Reads the stored form. Fails with "failed to fill whole buffer",
  // "non-canonical Option<T>", the compact-size errors, or
  // "tree has more than 31 parents"; nothing is returned on failure.
  static CommitmentTree read(util::ByteReader& reader);
  void write(util::ByteWriter& writer) const;
  util::Bytes to_bytes() const;

  // Appends one leaf; throws WalletError("Tree is full") and leaves the tree
  // unchanged when it already holds 2^32 leaves.
  void append(const Node& leaf);
  // The same, hashing through memo (may be null); identical result.
  void append(const Node& leaf, CombineMemo* memo);

  // The root of the depth-32 tree whose unfilled leaves are empty.
  Node root() const;
  Node root(CombineMemo* memo) const;
  // The root at depth (1 <= depth <= 32) with missing nodes taken from filler.
  Node root_at(std::size_t depth, PathFiller& filler) const;
  Node root_at(std::size_t depth, PathFiller& filler, CombineMemo* memo) const;

  // Number of leaves appended.
  std::uint64_t size() const;

  // True when left and right are present and parents holds depth-1 present
  // nodes, i.e. the tree has 2^depth leaves.
  bool is_complete(std::size_t depth) const;

  bool operator==(const CommitmentTree&) const = default;
};

// The hashes of every subtree lying wholly among leaves, when leaves[i] is
// the leaf at position start + i: for each level, each aligned pair of
// complete level nodes gives combine(level, left, right). These are the
// hashes that appending the leaves computes inside their own range, so a
// CombineMemo holding them answers those (the hashes that join them to
// earlier leaves are not among them). Positions past the tree's capacity
// give hashes no tree asks for; harmless.
std::vector<CombineEntry> subtree_combines(std::uint64_t start, std::span<const Node> leaves);

// The hashes root() computes for each tree (32 each, level 0 first), those of
// all trees at one level hashed side by side (combine_many): out[t] are tree
// t's.
std::vector<std::vector<CombineEntry>> root_combines(std::span<const CommitmentTree* const> trees);

}  // namespace kvolt::notes
