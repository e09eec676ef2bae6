#include "notes/node.hpp"

#include "jubjub/pedersen_hash.hpp"
#include "util/error.hpp"
#include "util/hex.hpp"

namespace kvolt::notes {

Node Node::from_fr(const fields::Fr& value) {
  Node node;
  node.repr = value.to_bytes();
  return node;
}

fields::Fr Node::to_fr() const {
  try {
    return fields::Fr::from_bytes(repr);
  } catch (const fields::NotInField&) {
    internal_failure("Tree nodes should be in the prime field");
  }
}

Node Node::read(util::ByteReader& reader) {
  Node node;
  reader.read_into(node.repr);
  return node;
}

void Node::write(util::ByteWriter& writer) const { writer.write(repr); }

std::string Node::to_string() const { return "Node { repr: 0x" + util::to_hex_reversed(repr) + " }"; }

Node combine(std::size_t level, const Node& a, const Node& b) {
  // 255 bits of each input: Fr values are below 2^255, and the top bit of a
  // non-canonical stored value is ignored.
  std::array<bool, 510> bits{};
  for (std::size_t i = 0; i < 255; ++i) {
    bits[i] = (a.repr[i / 8] >> (i % 8)) & 1;
    bits[255 + i] = (b.repr[i / 8] >> (i % 8)) & 1;
  }
  jubjub::PrimeOrderPoint point = jubjub::pedersen_hash(jubjub::Personalization::merkle_tree(level), bits);
  return Node::from_fr(point.to_affine().x);
}

const std::array<Node, kTreeDepth + 1>& empty_roots() {
  static const std::array<Node, kTreeDepth + 1> roots = [] {
    std::array<Node, kTreeDepth + 1> r;
    r[0] = Node::from_fr(fields::Fr::one());
    for (std::size_t d = 0; d < kTreeDepth; ++d) r[d + 1] = combine(d, r[d], r[d]);
    return r;
  }();
  return roots;
}

}  // namespace kvolt::notes
