// Exact conversions between Fr and the lane form of fields/fr_lanes.hpp
// (52-bit limbs of x*2^260 mod r, below r).
#pragma once

#include "fields/fields.hpp"
#include "fields/fr_lanes.hpp"

namespace kvolt::fields::lanes {

// Fr stores x*2^256 mod r; its Montgomery product with 2^260 mod r is
// x*2^260 mod r, below r.
inline Limbs52 to_lane_form(const Fr& x) {
  return to_limbs52((x * Fr::from_montgomery_unchecked(from_limbs52(kOne))).montgomery());
}

// For l below r: the stored integer l/16 = x*2^256 mod r is the Montgomery
// product of l with 2^252 (below r).
inline Fr from_lane_form(const Limbs52& l) {
  constexpr Repr256 k2to252{{0, 0, 0, std::uint64_t{1} << 60}};
  return Fr::from_montgomery_unchecked(from_limbs52(l)) * Fr::from_montgomery_unchecked(k2to252);
}

}  // namespace kvolt::fields::lanes
