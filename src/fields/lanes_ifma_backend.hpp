// The lane backend of fields/fr_lanes.hpp on AVX-512 IFMA, with the
// loads, stores and two-source permutation that move Fr's stored form in
// and out of the lanes (groth16/fft_lanes.hpp). Include it only
// in a translation unit compiled with AVX-512 F, DQ and IFMA enabled whose
// code runs only where the CPU has them. The backend sits in an unnamed
// namespace: whatever is instantiated over it has internal linkage, so no
// code using those instructions can stand in for a function of another
// translation unit.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace kvolt::fields::lanes {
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
  // Lanes 0-3 from lo[0..3], lanes 4-7 from hi[0..3], and back: masked
  // loads and stores of four lanes, the halves joined or split by 128-bit
  // block shuffles (zero-masked forms, as the shifts).
  static V load_pair(const std::uint64_t* lo, const std::uint64_t* hi) {
    return _mm512_maskz_shuffle_i64x2(kAll, _mm512_maskz_loadu_epi64(0x0f, lo), _mm512_maskz_loadu_epi64(0x0f, hi),
                                      0x44);
  }
  static void store_pair(std::uint64_t* lo, std::uint64_t* hi, V v) {
    _mm512_mask_storeu_epi64(lo, 0x0f, v);
    _mm512_mask_storeu_epi64(hi, 0x0f, _mm512_maskz_shuffle_i64x2(kAll, v, v, 0xee));
  }
  // Lane k: a[idx_k] for idx_k < 8, else b[idx_k - 8].
  static V permute2(V a, V idx, V b) { return _mm512_permutex2var_epi64(a, idx, b); }
};

}  // namespace
}  // namespace kvolt::fields::lanes
