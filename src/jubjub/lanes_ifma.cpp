// The IFMA backend of the lane templates. This file is compiled with
// AVX-512 enabled; everything instantiated here has internal linkage (the
// backend type is in an unnamed namespace), so no code using those
// instructions can stand in for a function of another translation unit.
#include "jubjub/lanes_ifma.hpp"

#include <immintrin.h>

#include "jubjub/lane_kernels.hpp"

namespace kvolt::jubjub::lanes {
namespace {

struct Ifma {
  using V = __m512i;
  // The shifts in their zero-masked forms over all lanes: the same
  // instruction, without the unmasked forms' undefined pass-through operand.
  static constexpr __mmask8 kAll = 0xff;
  static V zero() { return _mm512_setzero_si512(); }
  static V broadcast(std::uint64_t x) { return _mm512_set1_epi64(static_cast<long long>(x)); }
  static V load(const std::uint64_t* p) { return _mm512_loadu_si512(p); }
  static void store(std::uint64_t* p, V v) { _mm512_storeu_si512(p, v); }
  static V add(V a, V b) { return _mm512_add_epi64(a, b); }
  static V sub(V a, V b) { return _mm512_sub_epi64(a, b); }
  static V and_(V a, V b) { return _mm512_and_si512(a, b); }
  template <int k>
  static V srli(V a) {
    return _mm512_maskz_srli_epi64(kAll, a, k);
  }
  template <int k>
  static V srai(V a) {
    return _mm512_maskz_srai_epi64(kAll, a, k);
  }
  template <int k>
  static V slli(V a) {
    return _mm512_maskz_slli_epi64(kAll, a, k);
  }
  static V madd52lo(V acc, V a, V b) { return _mm512_madd52lo_epu64(acc, a, b); }
  static V madd52hi(V acc, V a, V b) { return _mm512_madd52hi_epu64(acc, a, b); }
  using M = __mmask8;
  static M eq(V a, V b) { return _mm512_cmpeq_epi64_mask(a, b); }
  static M sign_mask(V a) { return _mm512_movepi64_mask(a); }
  static M and_mask(M a, M b) { return _kand_mask8(a, b); }
  static M or_mask(M a, M b) { return _kor_mask8(a, b); }
  static V word_from_mask(M m) { return _mm512_movm_epi64(m); }
  static V blend(M m, V a, V b) { return _mm512_mask_blend_epi64(m, b, a); }
  static V blend_broadcast(M m, std::uint64_t x, V b) { return _mm512_mask_set1_epi64(b, m, static_cast<long long>(x)); }
};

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
