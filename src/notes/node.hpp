// Nodes of the depth-32 note commitment tree: leaves (note commitments) and
// the hashes of two children, each the 32-byte little-endian form of an Fr
// element.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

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

// E[0] = the uncommitted leaf (Fr 1), E[d+1] = combine(d, E[d], E[d]) for
// d < 32. Built once per process on first use; read-only afterwards.
const std::array<Node, kTreeDepth + 1>& empty_roots();

}  // namespace kvolt::notes
