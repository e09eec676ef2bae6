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
  static V eq(V a, V b) { return _mm512_movm_epi64(_mm512_cmpeq_epi64_mask(a, b)); }
  // (mask & a) | (~mask & b): truth table 0xCA over (mask, a, b).
  static V blend(V mask, V a, V b) { return _mm512_ternarylogic_epi64(mask, a, b, 0xCA); }
};

}  // namespace

// From 3 inputs on, one pass over 8 lanes beats the single routines (2 cost
// about the same either way).
const LaneKernels kIfmaKernels = kernels<Ifma>(3);

}  // namespace kvolt::jubjub::lanes
