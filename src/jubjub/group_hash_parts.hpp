// Internal to the Jubjub layer: the steps of group_hash_ct around its point
// arithmetic, shared by the single and batched forms.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "jubjub/group_hash.hpp"

namespace kvolt::jubjub::detail {

// BLAKE2s-256(personalization; first block || tag). Requires an 8-byte
// personalization (else internal failure).
std::array<std::uint8_t, 32> group_hash_digest(util::ByteSpan tag, std::string_view personalization);

// The digest read as a point encoding, without a branch: y from the low 255
// bits (zero when they are not below r, y_in_field then zero, else all
// ones) and the sign bit of x (0 or 1).
struct DigestY {
  Fr y;
  std::uint64_t sign;
  std::uint64_t y_in_field;
};
DigestY digest_y_ct(const std::array<std::uint8_t, 32>& digest);

// q where valid is all ones, else the fixed point P_0, with the mask.
MaskedPoint masked_group_hash(const PrimeOrderPoint& q, std::uint64_t valid);

}  // namespace kvolt::jubjub::detail
