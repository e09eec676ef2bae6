// The lane kernels over the IFMA backend. This file is compiled with
// AVX-512 enabled; everything instantiated here has internal linkage (the
// backend type is in an unnamed namespace), so no code using those
// instructions can stand in for a function of another translation unit.
#include "jubjub/lanes_ifma.hpp"

#include "fields/lanes_ifma_backend.hpp"
#include "jubjub/lane_kernels.hpp"

namespace kvolt::jubjub::lanes {
namespace {

using fields::lanes::Ifma;

// The kernels' entry points, each with every call inside it inlined
// (flatten; the file is always compiled optimised). An inline function of another
// header (a std::array or std::span member, say) that stayed a call would be
// emitted here as a weak symbol compiled for AVX-512, and the linker may keep
// that copy for the whole library, to fault on CPUs without those
// instructions; inlined, it is emitted nowhere in this file.
__attribute__((flatten)) void mul_ifma(const LaneConstants& c, const LanePoint& p, const MulDigits& digits,
                                       LanePoint& out) {
  mul<Ifma>(c, p, digits, out);
}
__attribute__((flatten)) void table_sum_ifma(std::span<const TableStep> steps, LanePoint& out) {
  table_sum<Ifma>(steps, out);
}
__attribute__((flatten)) void group_hash_ifma(const LaneConstants& c, const GroupHashLanes& in,
                                              GroupHashResult& out) {
  group_hash<Ifma>(c, in, out);
}

}  // namespace

// From 3 inputs on, one pass over 8 lanes beats the single routines (2 cost
// about the same either way).
const LaneKernels kIfmaKernels{&mul_ifma, &table_sum_ifma, &group_hash_ifma, 3};

}  // namespace kvolt::jubjub::lanes
