// Helper for writing Fq constants of the field tower as their stored
// Montgomery limbs (least significant limb first). Internal to the layer.
#pragma once

#include <array>
#include <cstdint>

#include "fields/fields.hpp"

namespace kvolt::bls12_381 {

constexpr fields::Fq fq_mont(const std::array<std::uint64_t, 6>& limbs) {
  return fields::Fq::from_montgomery_unchecked(fields::Repr384{limbs});
}

}  // namespace kvolt::bls12_381
