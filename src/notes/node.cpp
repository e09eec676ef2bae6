/*
 * Hashes pairs of tree nodes into their parents, one at a time, in batches or through a memo, with
 * the same result each way. Both direct routes build their input with pair_bits and keep the
 * x-coordinate of the resulting point. The memo keeps two maps, so a hash survives a generation
 * change and then needs another use to stay.
 */
#include "notes/node.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "jubjub/batch.hpp"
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

namespace {

// The hash input of a node pair: 255 bits of each (Fr values are below 2^255,
// and the top bit of a non-canonical stored value is ignored).
using PairBits = std::array<bool, 510>;
// The loop stops at i = 254, bit 6 of byte 31, so nodes that differ only in their top bit hash
// alike. CombineMemo keys keep that bit, so such nodes get separate entries with equal values.
PairBits pair_bits(const Node& a, const Node& b) {
  PairBits bits{};
  for (std::size_t i = 0; i < 255; ++i) {
    bits[i] = (a.repr[i / 8] >> (i % 8)) & 1;
    bits[255 + i] = (b.repr[i / 8] >> (i % 8)) & 1;
  }
  return bits;
}

}  // namespace

Node combine(std::size_t level, const Node& a, const Node& b) {
  const PairBits bits = pair_bits(a, b);
  jubjub::PrimeOrderPoint point = jubjub::pedersen_hash(jubjub::Personalization::merkle_tree(level), bits);
  return Node::from_fr(point.to_affine().x);
}

void combine_many(std::size_t level, std::span<const Node> lefts, std::span<const Node> rights, std::span<Node> out) {
  ensure(lefts.size() == rights.size() && rights.size() == out.size(), "a left and a right node for each hash");
  // Sized up front and never grown, because inputs holds views into its elements.
  std::vector<PairBits> bits(out.size());
  std::vector<std::span<const bool>> inputs(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    bits[i] = pair_bits(lefts[i], rights[i]);
    inputs[i] = bits[i];
  }
  std::vector<jubjub::PrimeOrderPoint> points(out.size());
  jubjub::batch::pedersen_hash(jubjub::Personalization::merkle_tree(level), inputs, points);
  std::vector<jubjub::EdwardsAffine> affine(out.size());
  jubjub::batch::to_affine(points, affine);
  // out is written only after both inputs have been read in full, so it may share storage with
  // lefts or rights.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = Node::from_fr(affine[i].x);
}

std::size_t CombineMemo::KeyHash::operator()(const Key& k) const {
  // Node values are field elements, uniformly spread: a few bytes of each
  // input identify the triple well enough for bucketing.
  std::uint64_t a = 0, b = 0;
  // Skips the level byte and takes the first eight bytes of a; offset 33 does the same for b.
  std::memcpy(&a, k.bytes.data() + 1, 8);
  std::memcpy(&b, k.bytes.data() + 33, 8);
  // The multiplication makes the order of a and b count and keeps equal children, as in
  // empty_roots, from cancelling to zero. A collision costs only time, since Key equality compares
  // all 65 bytes.
  return static_cast<std::size_t>(a ^ (b * 0x9E3779B97F4A7C15ull) ^ (std::uint64_t{k.bytes[0]} << 56));
}

CombineMemo::Key CombineMemo::key_of(std::size_t level, const Node& a, const Node& b) {
  Key key;
  // Levels are below 32, so one byte holds them; from 256 on, different levels would share a key.
  key.bytes[0] = static_cast<std::uint8_t>(level);
  std::copy(a.repr.begin(), a.repr.end(), key.bytes.begin() + 1);
  std::copy(b.repr.begin(), b.repr.end(), key.bytes.begin() + 33);
  return key;
}

void CombineMemo::insert(const CombineEntry& entry) {
  // An existing entry is kept. The value is taken unchecked, and combine would hand a wrong one
  // out as the hash.
  current_.emplace(key_of(entry.level, entry.left, entry.right), entry.value);
}

Node CombineMemo::combine(std::size_t level, const Node& a, const Node& b) {
  const Key key = key_of(level, a, b);
  if (auto it = current_.find(key); it != current_.end()) {
    ++found_;
    return it->second;
  }
  if (auto it = previous_.find(key); it != previous_.end()) {
    ++found_;
    const Node value = it->second;
    // Copying the hit forward is what keeps it alive. A triple computed in generation 1 and used
    // in 2 can still be found in 3; unused in 2, it is gone when 3 starts.
    current_.emplace(key, value);
    return value;
  }
  ++computed_;
  // The qualifier is needed: inside the class, plain combine would name this member and recurse
  // without end.
  const Node value = notes::combine(level, a, b);
  current_.emplace(key, value);
  return value;
}

// Reverses the layout of key_of. The order is that of the hash map, so callers can't rely on it,
// and entries found only in the previous generation are left out.
std::vector<CombineEntry> CombineMemo::entries() const {
  std::vector<CombineEntry> out;
  out.reserve(current_.size());
  for (const auto& [key, value] : current_) {
    CombineEntry e;
    e.level = key.bytes[0];
    std::copy(key.bytes.begin() + 1, key.bytes.begin() + 33, e.left.repr.begin());
    std::copy(key.bytes.begin() + 33, key.bytes.end(), e.right.repr.begin());
    e.value = value;
    out.push_back(e);
  }
  return out;
}

void CombineMemo::next_generation() {
  previous_ = std::move(current_);
  // A moved-from map has unspecified contents, so a fresh one is assigned before reuse.
  current_ = Map{};
  current_.reserve(previous_.size());
}

Node combine(std::size_t level, const Node& a, const Node& b, CombineMemo* memo) {
  return memo != nullptr ? memo->combine(level, a, b) : combine(level, a, b);
}

const std::array<Node, kTreeDepth + 1>& empty_roots() {
  static const std::array<Node, kTreeDepth + 1> roots = [] {
    std::array<Node, kTreeDepth + 1> r;
    r[0] = Node::from_fr(fields::Fr::one());
    // Goes upwards because each level hashes the one below; the last pass, d = 31, fills r[32],
    // the root of a tree with no leaves.
    for (std::size_t d = 0; d < kTreeDepth; ++d) r[d + 1] = combine(d, r[d], r[d]);
    return r;
  }();
  return roots;
}

}  // namespace kvolt::notes
