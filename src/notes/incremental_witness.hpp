// The authentication path of one leaf, kept current as later leaves are
// appended: the tree as it was when the leaf was appended, the roots of the
// completed subtrees to its right, and the one partly filled subtree.
//
// Stored form: the tree, compact-size count of filled nodes, each filled Node,
// then the cursor as an optional CommitmentTree.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "fields/fields.hpp"
#include "notes/commitment_tree.hpp"
#include "util/bytes.hpp"

namespace kvolt::notes {

inline constexpr const char* kPathAtBeginning =
    "Can't create an authentication path for the beginning of the tree";

// One sibling per level from the leaf upwards; is_left is set when the sibling
// is the left input at that level.
struct MerklePath {
  struct Entry {
    fields::Fr sibling;
    bool is_left = false;
    bool operator==(const Entry&) const = default;
  };
  std::array<Entry, kTreeDepth> auth_path{};
  std::uint64_t position = 0;

  // The root obtained by hashing leaf up along the path.
  Node root(const Node& leaf) const;
};

struct IncrementalWitness {
  // The tree right after the witnessed leaf was appended; never changes.
  CommitmentTree tree;
  // Roots of completed subtrees to the right of the witnessed leaf, in the
  // order the path needs them.
  std::vector<Node> filled;
  // Height of the subtree being filled; derived, not stored.
  std::size_t cursor_depth = 0;
  std::optional<CommitmentTree> cursor;

  // The witness of the most recently appended leaf of tree (requires a
  // non-empty tree for path() to succeed).
  static IncrementalWitness from_tree(const CommitmentTree& tree);

  // Reads tree, filled and cursor, then recomputes cursor_depth. Fails as
  // CommitmentTree::read does; nothing is returned on failure.
  static IncrementalWitness read(util::ByteReader& reader);
  void write(util::ByteWriter& writer) const;
  util::Bytes to_bytes() const;

  // Appends the next leaf of the whole tree; throws WalletError("Tree is full")
  // and leaves the witness unchanged when no leaf can follow.
  void append(const Node& leaf);
  // The same, hashing through memo (may be null); identical result.
  void append(const Node& leaf, CombineMemo* memo);

  // Index of the witnessed leaf: tree.size() - 1.
  std::uint64_t position() const;
  // Root of the whole tree as it now stands.
  Node root() const;
  Node root(CombineMemo* memo) const;
  // The authentication path of the witnessed leaf; throws WalletError with
  // kPathAtBeginning when tree has no left leaf.
  MerklePath path() const;

  // Height of the next subtree to fill to the right of the witnessed leaf.
  std::size_t next_depth() const;

  // Equal stored forms (cursor_depth is derived from them).
  bool operator==(const IncrementalWitness& other) const {
    return tree == other.tree && filled == other.filled && cursor == other.cursor;
  }

 private:
  PathFiller filler(CombineMemo* memo) const;
};

}  // namespace kvolt::notes
