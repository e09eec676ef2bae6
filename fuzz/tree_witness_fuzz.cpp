// The stored forms of the commitment tree and of incremental witnesses.
//
// Properties: a value read re-encodes to exactly the bytes it was read from
// (both forms are canonical); failures carry the readers' texts only; a
// tree's root equals its depth-32 root with an empty filler; a witness whose
// path exists hashes its leaf up that path to its own root; appending a leaf
// keeps a tree and a witness read back from their bytes equal to the
// originals after the same append.
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "notes/commitment_tree.hpp"
#include "notes/incremental_witness.hpp"

namespace kvolt::fuzz {
namespace {

constexpr Allowed kReadTexts[] = {
    exact("failed to fill whole buffer"), exact("non-canonical CompactSize"), exact("CompactSize too large"),
    exact("non-canonical Option<T>"),     exact("tree has more than 31 parents"),
};

// Internal failures the stored form can legitimately lead to, since reading
// checks only the format: a node that is not a field element used as one, and
// the invariants a witness no writer produces breaks (a cursor at depth 0, a
// cursor that is already full, a path longer than the tree, an empty tree).
constexpr Allowed kComputeFailures[] = {
    exact("Tree nodes should be in the prime field"),
    exact("assertion failed: root depth between 1 and 32"),
    exact("cursor should not be full"),
    exact("assertion failed: authentication path has 32 entries"),
    exact("assertion failed: a witness is of a leaf of a non-empty tree"),
    exact("assertion failed: filler level within the tree"),
};

notes::Node leaf_of(std::span<const std::uint8_t> rest) {
  notes::Node n;
  for (std::size_t i = 0; i < rest.size() && i < 31; ++i) n.repr[i] = rest[rest.size() - 1 - i];
  return n;
}

void check_tree(std::span<const std::uint8_t> bytes) {
  util::ByteReader r(bytes);
  notes::CommitmentTree tree;
  try {
    tree = notes::CommitmentTree::read(r);
  } catch (const WalletError& e) {
    check_message(kReadTexts, e.what(), "CommitmentTree::read");
    return;
  }
  const util::Bytes again = tree.to_bytes();
  check(again.size() == r.position() && std::equal(again.begin(), again.end(), bytes.begin()),
        "tree does not re-encode to the bytes it was read from");
  try {
    notes::PathFiller empty;
    check(tree.root() == tree.root_at(notes::kTreeDepth, empty), "root differs from root_at(32)");
    notes::CommitmentTree appended = tree;
    const std::uint64_t size = tree.size();
    try {
      appended.append(leaf_of(bytes.subspan(r.position())));
      check(appended.size() == size + 1, "append did not add one leaf");
      const util::Bytes stored = appended.to_bytes();
      util::ByteReader back(stored);
      check(notes::CommitmentTree::read(back) == appended, "appended tree does not read back");
    } catch (const WalletError& e) {
      check(std::string_view(e.what()) == notes::kTreeIsFull, "append failed with another text");
      check(appended == tree && size == (std::uint64_t{1} << 32), "a failed append changed the tree");
    }
  } catch (const InternalFailure& e) {
    check_message(kComputeFailures, e.what(), "tree root");
  }
}

void check_witness(std::span<const std::uint8_t> bytes) {
  util::ByteReader r(bytes);
  notes::IncrementalWitness w;
  try {
    w = notes::IncrementalWitness::read(r);
  } catch (const WalletError& e) {
    check_message(kReadTexts, e.what(), "IncrementalWitness::read");
    return;
  }
  const util::Bytes again = w.to_bytes();
  check(again.size() == r.position() && std::equal(again.begin(), again.end(), bytes.begin()),
        "witness does not re-encode to the bytes it was read from");
  try {
    const notes::Node root = w.root();
    try {
      const notes::MerklePath path = w.path();
      const notes::Node& leaf = w.tree.right ? *w.tree.right : *w.tree.left;
      check(path.root(leaf) == root, "the path of the witnessed leaf does not lead to the witness root");
      check(path.position == w.position(), "path position differs from the witness position");
    } catch (const WalletError& e) {
      check(std::string_view(e.what()) == notes::kPathAtBeginning, "path failed with another text");
      check(!w.tree.left, "path refused a witness whose tree has a left leaf");
    }
    notes::IncrementalWitness appended = w;
    try {
      appended.append(leaf_of(bytes.subspan(r.position())));
      const util::Bytes stored = appended.to_bytes();
      util::ByteReader back(stored);
      const notes::IncrementalWitness reread = notes::IncrementalWitness::read(back);
      check(reread == appended, "appended witness does not read back");
      // The depth only means something while a cursor is being filled.
      if (appended.cursor)
        check(reread.cursor_depth == appended.cursor_depth,
              "appended witness reads back with another cursor depth");
    } catch (const WalletError& e) {
      check(std::string_view(e.what()) == notes::kTreeIsFull, "witness append failed with another text");
    }
  } catch (const InternalFailure& e) {
    check_message(kComputeFailures, e.what(), "witness root or path");
  }
}

}  // namespace
}  // namespace kvolt::fuzz

// Selector bit 0: tree (0) or witness (1).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [selector, rest] = kvolt::fuzz::select(data, size);
  try {
    if (selector & 1)
      kvolt::fuzz::check_witness(rest);
    else
      kvolt::fuzz::check_tree(rest);
  } catch (const std::exception& e) {
    kvolt::fuzz::property_failed(std::string("unexpected exception: ") + e.what());
  }
  return 0;
}
