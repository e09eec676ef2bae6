// The plain data the lane kernels of the batched point operations read and
// write (no field types: the kernels' translation units see only these and
// the lane templates), and the table of kernels one backend provides.
//
// Every field element here is in lane form: 52-bit limbs of x*2^260 mod r
// (fields/fr_lanes.hpp); a LaneField holds limb i of lane j at [i][j].
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fields/fr_lanes.hpp"

namespace kvolt::jubjub::lanes {

using fields::lanes::kLanes;
using fields::lanes::Limbs52;
using LaneWord = std::array<std::uint64_t, kLanes>;
using LaneField = std::array<LaneWord, fields::lanes::kLimbs>;

// Eight points in extended coordinates, fully reduced on output.
struct LanePoint {
  LaneField x, y, t, z;
};

// A table entry prepared for addition, (y + x, y - x, 2d t) of its affine
// form (z = 1).
struct LanePrepared {
  Limbs52 y_plus_x, y_minus_x, t2d;
};

// One selection per lane: an entry index (an index past the table's end
// selects the neutral element) and a mask, all ones where the entry is to be
// negated.
struct LaneSelection {
  LaneWord index;
  LaneWord negate;
};

// Signed 4-bit digits of Fs scalars below 2^252: 63 digits and the top one,
// each as (|digit| - 1, sign mask): the magnitude 0 wraps past the table.
inline constexpr std::size_t kMulDigits = 64;
using MulDigits = std::array<LaneSelection, kMulDigits>;

// One table addition of a table sum: the table shared by all lanes, the
// entry each lane takes.
struct TableStep {
  std::span<const LanePrepared> table;
  LaneSelection selection;
};

// Per lane of group_hash_ct's lane part: the decoded y (zero where the
// digest's y is not below r) and the sign bit of x (0 or 1). Out: the point
// [8](x, y) and masks of whether (y^2-1)/(d y^2+1) is a square and whether
// the point is the neutral element.
struct GroupHashLanes {
  LaneField y;
  LaneWord sign;
};
struct GroupHashResult {
  LanePoint point;
  LaneWord is_square;
  LaneWord neutral;
};

// The square root's discrete logarithm in the 2-part (order 2^32) is found
// in 8 digits of 4 bits.
inline constexpr std::size_t kSqrtDigits = 8;
inline constexpr unsigned kSqrtDigitBits = 4;
inline constexpr std::size_t kSqrtDigitValues = 16;

// Lane forms of the curve constants and of the square root's tables.
struct LaneConstants {
  Limbs52 d;
  Limbs52 d2;
  // g^(-m 16^k) for the root of unity g of order 2^32 (k = 0..7, m = 0..15).
  std::array<std::array<Limbs52, kSqrtDigitValues>, kSqrtDigits> sqrt_inv;
  // Limb 0 of the fully reduced lane form of (g^(2^28))^m, distinct for m = 0..15.
  std::array<std::uint64_t, kSqrtDigitValues> sqrt_top_keys;
};

// The shared constants, built on first use (in batch.cpp).
const LaneConstants& lane_constants();

// The kernels of one backend; every call works on all 8 lanes.
struct LaneKernels {
  // out = [k] p per lane, the scalar given by its signed digits.
  void (*mul)(const LaneConstants& c, const LanePoint& p, const MulDigits& digits, LanePoint& out);
  // out = sum over the steps of the selected entries.
  void (*table_sum)(std::span<const TableStep> steps, LanePoint& out);
  void (*group_hash)(const LaneConstants& c, const GroupHashLanes& in, GroupHashResult& out);
  // Fewer inputs than this take the single routines (the lanes' fixed cost
  // of 8 is not worth it).
  std::size_t min_inputs;
};

}  // namespace kvolt::jubjub::lanes
