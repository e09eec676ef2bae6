// Nodes of the depth-32 note commitment tree: leaves (note commitments) and
// the hashes of two children, each the 32-byte little-endian form of an Fr
// element.
#pragma once

#include <array>
#include <span>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "fields/fields.hpp"
#include "util/bytes.hpp"

namespace kvolt::notes {

// Number of hashing levels of the commitment tree; it holds at most 2^32 leaves.
inline constexpr std::size_t kTreeDepth = 32;

struct Node {
  // Little-endian integer; not necessarily below the Fr modulus (reading does
  // not check, to_fr does).
  std::array<std::uint8_t, 32> repr{};

  static Node from_fr(const fields::Fr& value);
  // The Fr element; a value not below the modulus is an internal failure
  // "Tree nodes should be in the prime field".
  fields::Fr to_fr() const;

  // Exactly 32 bytes; "failed to fill whole buffer" on short input.
  static Node read(util::ByteReader& reader);
  void write(util::ByteWriter& writer) const;

  // "Node { repr: 0x" + 64 lower-case hex digits, most significant first + " }".
  std::string to_string() const;

  bool operator==(const Node&) const = default;
};

// The node hash at level (0 <= level < 32): the Pedersen hash under the
// Merkle personalisation of that level over the 255 low bits of a then the 255
// low bits of b (each least significant bit first); the result is the affine
// x-coordinate of the hash point.
Node combine(std::size_t level, const Node& a, const Node& b);

// out[i] = combine(level, lefts[i], rights[i]), the hashes side by side in the
// vector lanes where the CPU has them. All spans have one length (internal
// failure otherwise).
void combine_many(std::size_t level, std::span<const Node> lefts, std::span<const Node> rights,
                  std::span<Node> out);

// A memo of combine() for one scan: the tree and every witness hash the same
// upper levels of their paths and the same nodes of the subtree being filled,
// so each (level, a, b) is hashed once and looked up afterwards. Entries live
// for two generations: those not used since the previous next_generation()
// are dropped at the next one, which bounds the memo to what one block and
// the one before it touched. Results are exactly combine()'s. Not shared
// between threads.
// One hash of the tree: value = combine(level, left, right).
struct CombineEntry {
  std::size_t level = 0;
  Node left;
  Node right;
  Node value;
};

class CombineMemo {
 public:
  // combine(level, a, b), from the memo when it holds the triple.
  Node combine(std::size_t level, const Node& a, const Node& b);
  // Adds a hash computed elsewhere (another thread) to the current
  // generation. Requires entry.value == combine(entry.level, entry.left,
  // entry.right), as subtree_combines makes them.
  void insert(const CombineEntry& entry);
  // Starts a new generation: forgets what was not used in the last one.
  void next_generation();
  // Every entry of the current generation.
  std::vector<CombineEntry> entries() const;
  // Hashes computed and answers found in the memo, for measurements.
  std::uint64_t computed() const { return computed_; }
  std::uint64_t found() const { return found_; }

 private:
  struct Key {
    std::array<std::uint8_t, 65> bytes;  // level, a, b
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const;
  };
  static Key key_of(std::size_t level, const Node& a, const Node& b);
  using Map = std::unordered_map<Key, Node, KeyHash>;
  Map current_;
  Map previous_;
  std::uint64_t computed_ = 0;
  std::uint64_t found_ = 0;
};

// combine(level, a, b) through memo, or directly when memo is null.
Node combine(std::size_t level, const Node& a, const Node& b, CombineMemo* memo);

// E[0] = the uncommitted leaf (Fr 1), E[d+1] = combine(d, E[d], E[d]) for
// d < 32. Built once per process on first use; read-only afterwards.
const std::array<Node, kTreeDepth + 1>& empty_roots();

}  // namespace kvolt::notes
