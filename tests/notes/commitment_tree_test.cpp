/*
 * Checks the note commitment tree, its incremental witnesses and the hashes computed ahead for
 * both single trees and batches. The tree keeps only a frontier, so its roots and paths are
 * compared with stored vectors and with a plain model that holds all nodes. A witness is made from
 * a tree right after the watched leaf was appended, and must then be given the later leaves in the
 * same order as the tree. Other tests cover the full tree of 2^32 leaves, the byte form and its
 * errors, and the first two paths.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keys/test_helpers.hpp"
#include "notes/commitment_tree.hpp"
#include "notes/incremental_witness.hpp"

namespace kvolt::notes {
namespace {

using test::error_of;
using test::from_hex;
using test::to_hex;

Node node_from_hex(const std::string& hex) {
  Node n;
  n.repr = test::array_from_hex<32>(hex);
  return n;
}

// The generator is seeded, so the same n and seed give the same leaves on each run; tests use
// different seeds to get unrelated leaves.
std::vector<Node> random_leaves(std::size_t n, std::uint64_t seed) {
  test::SeededRandom rng(seed);
  std::vector<Node> leaves;
  for (std::size_t i = 0; i < n; ++i) leaves.push_back(Node::from_fr(fields::Fr::random(rng)));
  return leaves;
}

// The whole depth-32 tree over leaves, level by level, padded with empty roots;
// levels[d] holds the nodes of height d that cover at least one leaf.
struct FullTree {
  std::vector<std::vector<Node>> levels;

  explicit FullTree(const std::vector<Node>& leaves) {
    levels.push_back(leaves);
    // Three leaves give 3, 2, 1, 1, ... nodes: the third leaf is paired with the empty leaf, and
    // from height 2 on the single node is paired with the empty root of its own height. With no
    // leaves, all the levels stay empty.
    for (std::size_t d = 0; d < kTreeDepth; ++d) {
      const auto& cur = levels.back();
      std::vector<Node> next;
      for (std::size_t i = 0; i < cur.size(); i += 2) {
        next.push_back(combine(d, cur[i], i + 1 < cur.size() ? cur[i + 1] : empty_roots()[d]));
      }
      // cur refers into levels, and push_back may move its elements. The new row is therefore
      // built completely before it is added, and cur is not read afterwards.
      levels.push_back(std::move(next));
    }
  }
  // Without leaves the top level has no node, so the root is the empty root of the full depth.
  Node root() const { return levels[kTreeDepth].empty() ? empty_roots()[kTreeDepth] : levels[kTreeDepth][0]; }
  // Sibling of leaf `position` at each level, and whether it is the left input.
  void expect_path(const MerklePath& path, std::uint64_t position) const {
    EXPECT_EQ(path.position, position);
    for (std::size_t d = 0; d < kTreeDepth; ++d) {
      // Shifting by d gives the node's number at that height, and flipping the lowest bit gives
      // its neighbour. For position 5 the siblings are node 4 (left), node 3 (right) and node 0
      // (left). A sibling beyond the stored nodes covers no leaf and is an empty root.
      std::uint64_t sibling = (position >> d) ^ 1;
      Node expected = sibling < levels[d].size() ? levels[d][sibling] : empty_roots()[d];
      EXPECT_EQ(Node::from_fr(path.auth_path[d].sibling), expected) << "level " << d;
      EXPECT_EQ(path.auth_path[d].is_left, (sibling & 1) == 0) << "level " << d;
    }
  }
};

TEST(CommitmentTree, EmptyRootsAndCombineVectors) {
  auto merkle = test::load_vector("tree.json")["merkle"];
  const auto& roots = empty_roots();
  ASSERT_EQ(merkle["empty_roots"].size(), roots.size());
  for (std::size_t d = 0; d < roots.size(); ++d) {
    EXPECT_EQ(to_hex(roots[d].repr), merkle["empty_roots"][d].get<std::string>()) << d;
  }
  for (const auto& c : merkle["combine_examples"]) {
    // The level is an input to the hash, so the same pair combined at another height does not give
    // this result.
    EXPECT_EQ(to_hex(combine(c["level"], node_from_hex(c["left"]), node_from_hex(c["right"])).repr),
              c["result"].get<std::string>());
  }
  EXPECT_EQ(CommitmentTree{}.root(), roots[kTreeDepth]);

  // One leaf x: combine(31, ... combine(1, combine(0, x, E0), E1) ..., E31).
  Node x = node_from_hex(merkle["leaves"][0]);
  Node expected = x;
  for (std::size_t d = 0; d < kTreeDepth; ++d) expected = combine(d, expected, roots[d]);
  CommitmentTree tree;
  tree.append(x);
  EXPECT_EQ(tree.root(), expected);
  EXPECT_EQ(to_hex(expected.repr), merkle["one_leaf_root_check"].get<std::string>());
}

TEST(CommitmentTree, TreeAndWitnessVectors) {
  auto merkle = test::load_vector("tree.json")["merkle"];
  std::vector<Node> leaves;
  for (const auto& l : merkle["leaves"]) leaves.push_back(node_from_hex(l));

  for (const auto& t : merkle["trees"]) {
    std::size_t n = t["leaves"];
    SCOPED_TRACE("tree of " + std::to_string(n));
    CommitmentTree tree;
    for (std::size_t i = 0; i < n; ++i) tree.append(leaves[i]);
    EXPECT_EQ(tree.size(), t["size"].get<std::uint64_t>());
    EXPECT_EQ(to_hex(tree.to_bytes()), t["tree"].get<std::string>());
    EXPECT_EQ(to_hex(tree.root().repr), t["root"].get<std::string>());
    auto bytes = from_hex(t["tree"]);
    util::ByteReader reader(bytes);
    EXPECT_EQ(CommitmentTree::read(reader), tree);
  }

  for (const auto& w : merkle["witnesses"]) {
    std::size_t position = std::stoull(w["position"].get<std::string>()), total = w["tree_leaves"];
    SCOPED_TRACE("witness " + std::to_string(position) + " of " + std::to_string(total));
    CommitmentTree tree;
    for (std::size_t i = 0; i <= position; ++i) tree.append(leaves[i]);
    // from_tree watches the last leaf the tree holds at that moment, which is why the tree is
    // filled only up to position. The leaves after it go to the witness alone.
    IncrementalWitness witness = IncrementalWitness::from_tree(tree);
    for (std::size_t i = position + 1; i < total; ++i) witness.append(leaves[i]);
    EXPECT_EQ(to_hex(witness.to_bytes()), w["witness"].get<std::string>());
    EXPECT_EQ(to_hex(witness.root().repr), w["root"].get<std::string>());
    MerklePath path = witness.path();
    EXPECT_EQ(path.position, position);
    ASSERT_EQ(w["path"].size(), kTreeDepth);
    for (std::size_t d = 0; d < kTreeDepth; ++d) {
      EXPECT_EQ(to_hex(path.auth_path[d].sibling.to_bytes()), w["path"][d]["node"].get<std::string>()) << d;
      EXPECT_EQ(path.auth_path[d].is_left, w["path"][d]["is_left"].get<bool>()) << d;
    }
    auto bytes = from_hex(w["witness"]);
    util::ByteReader reader(bytes);
    IncrementalWitness reread = IncrementalWitness::read(reader);
    EXPECT_EQ(reread, witness);
    // The reader must stop exactly at the end of the stored form, with nothing left over.
    EXPECT_TRUE(reader.empty());
  }
}

TEST(CommitmentTree, DecodingVectors) {
  auto vectors = test::load_vector("tree.json");
  for (const auto& t : vectors["trees"]) {
    SCOPED_TRACE(t["name"].get<std::string>());
    auto bytes = from_hex(t["bytes"]);
    util::ByteReader reader(bytes);
    if (t["ok"]) {
      CommitmentTree tree = CommitmentTree::read(reader);
      EXPECT_EQ(tree.size(), t["size"].get<std::uint64_t>());
      // Compared with a separate field rather than with the input, so a vector can have a stored
      // form that differs from the one it is written back in.
      EXPECT_EQ(to_hex(tree.to_bytes()), t["reencoded"].get<std::string>());
    } else {
      EXPECT_EQ(error_of([&] { CommitmentTree::read(reader); }), t["error"].get<std::string>());
    }
  }
  for (const auto& c : vectors["compact_sizes"]) {
    auto bytes = from_hex(c["bytes"]);
    util::ByteReader reader(bytes);
    if (c["ok"]) {
      EXPECT_EQ(reader.read_compact_size(), c["value"].get<std::uint64_t>());
    } else {
      EXPECT_EQ(error_of([&] { reader.read_compact_size(); }), c["error"].get<std::string>()) << c["bytes"];
    }
  }
  for (const auto& c : vectors["compact_size_writes"]) {
    util::ByteWriter writer;
    writer.write_compact_size(c["value"].get<std::uint64_t>());
    EXPECT_EQ(to_hex(writer.bytes()), c["bytes"].get<std::string>());
  }
}

// Against the plain full-tree computation: the frontier's root after every
// append, and every witness's root and path at every step.
TEST(CommitmentTree, MatchesFullTreeUpTo40Leaves) {
  std::vector<Node> leaves = random_leaves(40, 1);
  CommitmentTree tree;
  std::vector<IncrementalWitness> witnesses;
  // Checks come before the append, and n runs up to and including 40, so both the empty tree and
  // the last one are covered. The break keeps leaves[40] from being read.
  for (std::size_t n = 0; n <= leaves.size(); ++n) {
    std::vector<Node> prefix(leaves.begin(), leaves.begin() + n);
    FullTree full(prefix);
    ASSERT_EQ(tree.size(), n);
    ASSERT_EQ(tree.root(), full.root()) << n << " leaves";
    for (std::size_t p = 0; p < witnesses.size(); ++p) {
      ASSERT_EQ(witnesses[p].position(), p);
      ASSERT_EQ(witnesses[p].root(), full.root()) << "witness " << p << " at " << n;
      full.expect_path(witnesses[p].path(), p);
    }
    if (n == leaves.size()) break;
    tree.append(leaves[n]);
    // Older witnesses take leaf n first; the new one is made afterwards from a tree that already
    // contains it. In the other order the new witness would count its own leaf twice.
    for (auto& w : witnesses) w.append(leaves[n]);
    witnesses.push_back(IncrementalWitness::from_tree(tree));
  }
}

TEST(CommitmentTree, MatchesFullTreeAtAFewHundredLeaves) {
  std::vector<Node> leaves = random_leaves(300, 2);
  // Besides the first and last leaves, these lie on both sides of the edges at 64, 128 and 256,
  // where a whole subtree is complete and the next one begins.
  const std::vector<std::size_t> watched = {0, 1, 2, 63, 64, 127, 128, 255, 256, 299};
  CommitmentTree tree;
  std::vector<std::pair<std::size_t, IncrementalWitness>> witnesses;
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    tree.append(leaves[i]);
    for (auto& [p, w] : witnesses) w.append(leaves[i]);
    if (std::find(watched.begin(), watched.end(), i) != watched.end()) {
      witnesses.emplace_back(i, IncrementalWitness::from_tree(tree));
    }
    // At 150 there are seven witnesses, those up to leaf 128; by 270 the ones for 255 and 256 have
    // joined. All go on from their reread form, so a wrong restoration shows in the final roots
    // and paths.
    if (i == 150 || i == 270) {
      // Continue from the stored forms: reading must restore the derived state.
      for (auto& [p, w] : witnesses) {
        util::Bytes bytes = w.to_bytes();
        util::ByteReader reader(bytes);
        w = IncrementalWitness::read(reader);
      }
    }
    // The model is built at only two sizes on the way: 128 leaves, an exact subtree, and 257, one
    // leaf past an edge.
    if (i + 1 == 128 || i + 1 == 257) {
      EXPECT_EQ(tree.root(), FullTree(std::vector<Node>(leaves.begin(), leaves.begin() + i + 1)).root());
    }
  }
  FullTree full(leaves);
  EXPECT_EQ(tree.root(), full.root());
  for (auto& [p, w] : witnesses) {
    SCOPED_TRACE(p);
    EXPECT_EQ(w.root(), full.root());
    MerklePath path = w.path();
    full.expect_path(path, p);
    // Folding the leaf with its siblings must lead to the root, which also ties the left and right
    // flags to the order of hashing.
    EXPECT_EQ(path.root(leaves[p]), full.root());
  }
}

CommitmentTree full_frontier() {
  // 2^32 leaves without appending them: every slot of the frontier present.
  std::vector<Node> leaves = random_leaves(2, 3);
  CommitmentTree tree;
  tree.left = leaves[0];
  tree.right = leaves[1];
  // Left and right stand for one leaf each, and the parent at index i for 2^(i+1) leaves: 2 + (2 +
  // 4 + ... + 2^31) = 2^32. The nodes are arbitrary, since only which slots are filled matters for
  // the size.
  tree.parents.assign(kTreeDepth - 1, leaves[0]);
  return tree;
}

// The hashes wholly inside a range of leaves appended at position start,
// computed ahead level by level, are exactly those that appending the range
// and then hashing the root ask for: each the combine of its pair, each asked
// for once, and the tree and root the same with them as without. Ranges that
// start on and off a subtree's edge.
TEST(CommitmentTree, SubtreeCombinesAreWhatAppendingTheRangeHashes) {
  const std::vector<Node> before = random_leaves(130, 5);
  const std::vector<Node> range = random_leaves(150, 6);
  for (const std::size_t start : {0, 1, 5, 64, 127}) {
    for (const std::size_t n : {0, 1, 2, 3, 64, 150}) {
      SCOPED_TRACE(std::to_string(start) + " + " + std::to_string(n));
      CommitmentTree plain;
      for (std::size_t i = 0; i < start; ++i) plain.append(before[i]);
      CommitmentTree memoised = plain;
      const std::span<const Node> leaves = std::span(range).first(n);
      // Only pairs with both halves inside the range count. With start 5 and three leaves these
      // are 5, 6 and 7: the pair 6 and 7 is included, but 5 belongs with leaf 4, which came
      // before. An empty range gives no entries.
      const std::vector<CombineEntry> combines = subtree_combines(start, leaves);
      CombineMemo memo;
      for (const CombineEntry& e : combines) {
        // The values are recomputed directly for just one combination. In the others a wrong value
        // would still make the memoised tree or root differ from the plain one.
        if (n == 150 && start == 5) {
          EXPECT_EQ(e.value, combine(e.level, e.left, e.right));
        }
        memo.insert(e);
      }
      for (const Node& leaf : leaves) {
        plain.append(leaf);
        memoised.append(leaf, &memo);
      }
      EXPECT_EQ(memoised, plain);
      EXPECT_EQ(memoised.root(&memo), plain.root());
      // Read only after root(), because the last complete pair can still sit unhashed in left and
      // right until the root asks for it. Equality means that no entry was left unused or used
      // twice.
      EXPECT_EQ(memo.found(), combines.size());
    }
  }
}

// The hashes of many trees' roots computed together are exactly those each
// root() computes: level by level, each the combine of its pair, the last
// the root, and a memo holding them answers every hash of root(). Trees of
// every size up to 40 leaves (each shape of a small frontier), of 300 and a
// full one.
TEST(CommitmentTree, RootCombinesOfManyTreesAreWhatTheirRootsHash) {
  const std::vector<Node> leaves = random_leaves(300, 4);
  std::vector<CommitmentTree> trees;
  CommitmentTree tree;
  for (std::size_t n = 0; n < leaves.size(); ++n) {
    // The tree is copied before leaf n is added, so this collects the sizes 0 to 40. With the
    // 300-leaf tree and the full one there are 43 trees.
    if (n <= 40) trees.push_back(tree);
    tree.append(leaves[n]);
  }
  trees.push_back(tree);
  trees.push_back(full_frontier());
  std::vector<const CommitmentTree*> pointers;
  // The addresses are taken once trees is complete, since a later push_back could move its
  // elements and leave the pointers dangling.
  for (const CommitmentTree& t : trees) pointers.push_back(&t);
  const std::vector<std::vector<CombineEntry>> combines = root_combines(pointers);
  ASSERT_EQ(combines.size(), trees.size());
  for (std::size_t t = 0; t < trees.size(); ++t) {
    SCOPED_TRACE(t);
    // One hash for each level, even for the empty tree, since the missing parts are filled with
    // empty roots up to the full depth.
    ASSERT_EQ(combines[t].size(), kTreeDepth);
    CombineMemo memo;
    for (std::size_t level = 0; level < kTreeDepth; ++level) {
      const CombineEntry& e = combines[t][level];
      EXPECT_EQ(e.level, level);
      // Recomputes the values for every seventh tree, which includes the empty one (0) and the
      // full one (42).
      if (t % 7 == 0) {
        EXPECT_EQ(e.value, combine(level, e.left, e.right));
      }
      memo.insert(e);
    }
    EXPECT_EQ(combines[t].back().value, trees[t].root());
    EXPECT_EQ(trees[t].root(&memo), trees[t].root());
    // No hash was computed anew, so the memo answered all that root() asked for.
    EXPECT_EQ(memo.computed(), 0u);
  }
}

TEST(CommitmentTree, FullTree) {
  CommitmentTree tree = full_frontier();
  EXPECT_EQ(tree.size(), std::uint64_t{1} << 32);
  EXPECT_TRUE(tree.is_complete(kTreeDepth));
  // A copy to show that a refused append changes nothing, neither here nor, further down, in the
  // witness.
  const CommitmentTree before = tree;
  EXPECT_EQ(error_of([&] { tree.append(empty_roots()[0]); }), "Tree is full");
  EXPECT_EQ(tree, before);

  // The witness of the last leaf cannot take another.
  IncrementalWitness last = IncrementalWitness::from_tree(tree);
  EXPECT_EQ(last.position(), (std::uint64_t{1} << 32) - 1);
  const IncrementalWitness last_before = last;
  EXPECT_EQ(error_of([&] { last.append(empty_roots()[0]); }), "Tree is full");
  EXPECT_EQ(last, last_before);

  // One leaf short of full: the witness takes exactly one more.
  CommitmentTree almost = full_frontier();
  // Clearing right takes away one leaf, leaving 2^32 - 1. The witness must be made before the
  // append, so that it watches the leaf in left and receives the last one as its sibling.
  almost.right.reset();
  IncrementalWitness w = IncrementalWitness::from_tree(almost);
  almost.append(empty_roots()[0]);
  w.append(empty_roots()[0]);
  EXPECT_EQ(w.root(), almost.root());
  EXPECT_EQ(error_of([&] { w.append(empty_roots()[0]); }), "Tree is full");
}

TEST(CommitmentTree, ByteFormEdges) {
  // The form is an optional left, an optional right and a count of parents, so an empty tree is
  // three zero bytes. A present node has the tag 01 in front of its 32 bytes.
  EXPECT_EQ(to_hex(CommitmentTree{}.to_bytes()), "000000");
  CommitmentTree one;
  one.append(empty_roots()[1]);
  EXPECT_EQ(to_hex(one.to_bytes()), "01" + to_hex(empty_roots()[1].repr) + "0000");

  // After fd comes a two-byte little-endian number: fc00 is 252, which fits in a single byte, so
  // the longer form is refused. An option tag may be 00 or 01, not 02. A count of two with one tag
  // is short input. The last case is not short: 0x20 announces 32 absent parents and all 32 tags
  // follow, one more than the limit.
  struct Case {
    std::string hex;
    std::string error;
  } cases[] = {
      {"0000fdfc00", "non-canonical CompactSize"},
      {"000001" "02", "non-canonical Option<T>"},
      {"00000200", "failed to fill whole buffer"},
      {"000020" + std::string(64, '0'), "tree has more than 31 parents"},
  };
  for (const auto& c : cases) {
    auto bytes = from_hex(c.hex);
    util::ByteReader reader(bytes);
    EXPECT_EQ(error_of([&] { CommitmentTree::read(reader); }), c.error) << c.hex;
  }

  // Every proper prefix of a witness's stored form is short input.
  std::vector<Node> leaves = random_leaves(7, 4);
  CommitmentTree tree;
  tree.append(leaves[0]);
  tree.append(leaves[1]);
  IncrementalWitness w = IncrementalWitness::from_tree(tree);
  for (std::size_t i = 2; i < leaves.size(); ++i) w.append(leaves[i]);
  // The witness watches leaf 1. Leaves 2 and 3 complete its sibling at height 1; the next sibling
  // needs leaves 4 to 7, and only 4 to 6 have come, so the cursor holds an unfinished subtree.
  // Without it, the loop below would never cut inside a cursor.
  ASSERT_TRUE(w.cursor.has_value());
  util::Bytes bytes = w.to_bytes();
  for (std::size_t len = 0; len < bytes.size(); ++len) {
    util::ByteReader reader(util::ByteSpan(bytes).first(len));
    EXPECT_EQ(error_of([&] { IncrementalWitness::read(reader); }), "failed to fill whole buffer") << len;
  }
}

TEST(IncrementalWitness, PathEdges) {
  // A witness can be made from an empty tree, but it watches no leaf, so asking for its path is
  // the error.
  EXPECT_EQ(error_of([] { IncrementalWitness::from_tree(CommitmentTree{}).path(); }),
            "Can't create an authentication path for the beginning of the tree");

  std::vector<Node> leaves = random_leaves(2, 5);
  CommitmentTree tree;
  tree.append(leaves[0]);
  MerklePath first = IncrementalWitness::from_tree(tree).path();
  // Leaf 0 is a left input, so its sibling is on the right and still empty. After the second
  // append a new witness watches leaf 1, whose sibling is leaf 0 on the left.
  EXPECT_EQ(first.position, 0u);
  EXPECT_EQ(Node::from_fr(first.auth_path[0].sibling), empty_roots()[0]);
  EXPECT_FALSE(first.auth_path[0].is_left);

  tree.append(leaves[1]);
  MerklePath second = IncrementalWitness::from_tree(tree).path();
  EXPECT_EQ(second.position, 1u);
  EXPECT_EQ(Node::from_fr(second.auth_path[0].sibling), leaves[0]);
  EXPECT_TRUE(second.auth_path[0].is_left);
}

TEST(Node, TextAndFieldConversion) {
  // The text shows the number with its most significant digit first, so the empty leaf, whose
  // value is 1, ends in the 1.
  EXPECT_EQ(empty_roots()[0].to_string(), "Node { repr: 0x" + std::string(63, '0') + "1 }");
  Node big;
  big.repr.fill(0xFF);
  // All ff bytes exceed the field's modulus. The range is checked on conversion to a field
  // element, not on reading, so a Node can hold bytes that to_fr refuses.
  EXPECT_THROW(big.to_fr(), InternalFailure);
  // Reading does not range-check.
  util::ByteReader reader(big.repr);
  EXPECT_EQ(Node::read(reader), big);
}

}  // namespace
}  // namespace kvolt::notes
