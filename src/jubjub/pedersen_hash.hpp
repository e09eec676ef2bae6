// The Pedersen hash: a personalisation and a bit sequence mapped to a
// prime-order point, the collision-resistant hash of note commitments and of
// commitment-tree nodes.
//
// The 6 personalisation bits are prepended to the input. The stream is cut into
// segments of 63 chunks of 3 bits (189 bits); chunk j of a segment (bits a, b, c,
// missing bits reading as 0) contributes (1 + a + 2b)(1 - 2c) 16^j to the
// segment's Fs scalar, and segment i contributes [scalar_i] P_i. Five segment
// generators cover 945 bits, so at most 939 input bits.
//
// pedersen_hash is variable-time: which table entries are read, and how many,
// depends on the bits (each segment is one walk over 8-bit windows of its
// scalar); it is for public bits (tree nodes). pedersen_hash_ct is the
// constant-time form for secret bits (note commitments).
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "jubjub/edwards.hpp"

namespace kvolt::jubjub {

// Largest input accepted by pedersen_hash (945 - 6 personalisation bits).
inline constexpr std::size_t kPedersenMaxInputBits = 939;

class Personalization {
 public:
  // Six 1 bits.
  static Personalization note_commitment();
  // The six low bits of level, least significant first. Requires level < 63
  // (else internal failure).
  static Personalization merkle_tree(std::size_t level);

  std::array<bool, 6> bits() const;

 private:
  explicit Personalization(unsigned value) : value_(value) {}
  unsigned value_;  // bit i of this is personalisation bit i
};

// The Pedersen hash of the bits. More than kPedersenMaxInputBits bits is an
// internal failure ("we don't have enough generators").
PrimeOrderPoint pedersen_hash(const Personalization& personalization, std::span<const bool> bits);
PrimeOrderPoint pedersen_hash(const Personalization& personalization, const std::vector<bool>& bits);

// The same point as pedersen_hash, in constant time: one table addition per
// two neighbouring 3-bit chunks of a segment (a chunk left alone at a
// segment's or the input's end takes one of its own), the entry selected by
// reading every candidate of its table and negated under a mask. Only the
// number of bits steers the work.
PrimeOrderPoint pedersen_hash_ct(const Personalization& personalization, std::span<const bool> bits);

// The per-segment scalars of the hash, one per segment that received bits, in
// segment order (same limits as pedersen_hash). pedersen_hash is the sum of
// [scalar_i] P_i over these.
std::vector<Fs> pedersen_segment_scalars(const Personalization& personalization,
                                         std::span<const bool> bits);

}  // namespace kvolt::jubjub
