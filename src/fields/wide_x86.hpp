// x86-64 double-width product and Montgomery reduction for six limbs (Fq),
// with mulx and the two carry chains of adcx/adox. Built only with
// KVOLT_FIELD_ASM and taken only when field_asm_active() (BMI2 and ADX);
// results are identical to mul_wide_portable and mont_reduce_portable, which
// the tests compare them against.
#pragma once

#if defined(KVOLT_FIELD_ASM)

#include <array>
#include <cstdint>

#include "fields/montgomery_x86.hpp"

namespace kvolt::fields {

// T[j] += lo(x * rdx) on the OF chain, T[j+1] += hi(x * rdx) on the CF chain.
#define KVOLT_WIDE_MULADD(off, src, tj, tj1)          \
  "mulxq " off "(%[" src "]), %[lo], %[hi]\n\t"       \
  "adoxq %[lo], %[" tj "]\n\t"                        \
  "adcxq %[hi], %[" tj1 "]\n\t"
// Folds the pending OF carry into the top word.
#define KVOLT_WIDE_CLOSE(top) \
  "movl $0, %k[lo]\n\t"       \
  "adoxq %[lo], %[" top "]\n\t"

// Product row i: A..G name T[i..i+6], G zero on entry (not yet reached by
// any row). T += a * b[i] * 2^(64i); afterwards T[i] is final and stored, and
// its register is cleared to serve as the next row's top word.
#define KVOLT_WIDE_ROW(boff, ooff, A, B, C, D, E, F, G)                                                    \
  "movq " boff "(%[b]), %%rdx\n\t"                                                                         \
  "xorl %k[lo], %k[lo]\n\t"                                                                                \
  KVOLT_WIDE_MULADD("0", "a", A, B) KVOLT_WIDE_MULADD("8", "a", B, C) KVOLT_WIDE_MULADD("16", "a", C, D)   \
  KVOLT_WIDE_MULADD("24", "a", D, E) KVOLT_WIDE_MULADD("32", "a", E, F) KVOLT_WIDE_MULADD("40", "a", F, G) \
  KVOLT_WIDE_CLOSE(G)                                                                                      \
  "movq %[" A "], " ooff "(%[out])\n\t"                                                                    \
  "xorl %k[" A "], %k[" A "]\n\t"

// out = a * b as twelve limbs. Any a, b < 2^384; N = 6; requires
// field_asm_active(). out must not overlap a or b.
template <class P>
inline void mul_wide_adx(std::array<std::uint64_t, 12>& out, const Limbs<P>& a, const Limbs<P>& b) {
  static_assert(P::kLimbs == 6, "the wide product exists for six limbs");
  std::uint64_t t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0, t5 = 0, t6 = 0, lo, hi;
  __asm__(KVOLT_WIDE_ROW("0", "0", "t0", "t1", "t2", "t3", "t4", "t5", "t6")
          KVOLT_WIDE_ROW("8", "8", "t1", "t2", "t3", "t4", "t5", "t6", "t0")
          KVOLT_WIDE_ROW("16", "16", "t2", "t3", "t4", "t5", "t6", "t0", "t1")
          KVOLT_WIDE_ROW("24", "24", "t3", "t4", "t5", "t6", "t0", "t1", "t2")
          KVOLT_WIDE_ROW("32", "32", "t4", "t5", "t6", "t0", "t1", "t2", "t3")
          KVOLT_WIDE_ROW("40", "40", "t5", "t6", "t0", "t1", "t2", "t3", "t4")
          // T[6..11] = (t6, t0, t1, t2, t3, t4).
          "movq %[t6], 48(%[out])\n\t"
          "movq %[t0], 56(%[out])\n\t"
          "movq %[t1], 64(%[out])\n\t"
          "movq %[t2], 72(%[out])\n\t"
          "movq %[t3], 80(%[out])\n\t"
          "movq %[t4], 88(%[out])\n\t"
          : [t0] "+r"(t0), [t1] "+r"(t1), [t2] "+r"(t2), [t3] "+r"(t3), [t4] "+r"(t4), [t5] "+r"(t5),
            [t6] "+r"(t6), [lo] "=&r"(lo), [hi] "=&r"(hi), "=m"(out)
          : [a] "r"(a.data()), [b] "r"(b.data()), [out] "r"(out.data()), "m"(a), "m"(b)
          : "rdx", "cc");
}

// Reduction round i: A..F name S[i..i+5], G the pending carry (0 or 1) into
// S[i+6]. With m = S[i] * INV, S += m * p * 2^(64i) clears S[i]; then the
// input word T[i+6] joins G, whose carry out lands in A (now zero), the next
// round's pending carry.
#define KVOLT_WIDE_REDC(toff, A, B, C, D, E, F, G)                                                         \
  "movq %[" A "], %%rdx\n\t"                                                                               \
  "imulq 48(%[c]), %%rdx\n\t"                                                                              \
  "xorl %k[lo], %k[lo]\n\t"                                                                                \
  KVOLT_WIDE_MULADD("0", "c", A, B) KVOLT_WIDE_MULADD("8", "c", B, C) KVOLT_WIDE_MULADD("16", "c", C, D)   \
  KVOLT_WIDE_MULADD("24", "c", D, E) KVOLT_WIDE_MULADD("32", "c", E, F) KVOLT_WIDE_MULADD("40", "c", F, G) \
  KVOLT_WIDE_CLOSE(G)                                                                                      \
  "addq " toff "(%[t]), %[" G "]\n\t"                                                                      \
  "adcq $0, %[" A "]\n\t"

// out = t * R^-1 mod p, fully reduced. Requires t < p*R, 2p < R (so the
// top word's additions never overflow: hi(m * p[5]) < p[5] < 2^63), N = 6 and
// field_asm_active().
template <class P>
inline void mont_reduce_adx(Limbs<P>& out, const std::array<std::uint64_t, 12>& t) {
  static_assert(P::kLimbs == 6, "the wide reduction exists for six limbs");
  static_assert(P::kModulus.limbs[5] >> 63 == 0, "the word bounds need 2p < R");
  const auto* c = &detail::kAsmConstants<P>;
  std::uint64_t t0 = t[0], t1 = t[1], t2 = t[2], t3 = t[3], t4 = t[4], t5 = t[5], t6 = 0, lo, hi;
  __asm__(KVOLT_WIDE_REDC("48", "t0", "t1", "t2", "t3", "t4", "t5", "t6")
          KVOLT_WIDE_REDC("56", "t1", "t2", "t3", "t4", "t5", "t6", "t0")
          KVOLT_WIDE_REDC("64", "t2", "t3", "t4", "t5", "t6", "t0", "t1")
          KVOLT_WIDE_REDC("72", "t3", "t4", "t5", "t6", "t0", "t1", "t2")
          KVOLT_WIDE_REDC("80", "t4", "t5", "t6", "t0", "t1", "t2", "t3")
          KVOLT_WIDE_REDC("88", "t5", "t6", "t0", "t1", "t2", "t3", "t4")
          : [t0] "+r"(t0), [t1] "+r"(t1), [t2] "+r"(t2), [t3] "+r"(t3), [t4] "+r"(t4), [t5] "+r"(t5),
            [t6] "+r"(t6), [lo] "=&r"(lo), [hi] "=&r"(hi)
          : [t] "r"(t.data()), [c] "r"(c), "m"(t), "m"(*c)
          : "rdx", "cc");
  // S[6..11] = (t6, t0, t1, t2, t3, t4), below 2p; t5, the carry into S[12], is zero.
  out = {t6, t0, t1, t2, t3, t4};
  reduce_once<P>(out);
}

#undef KVOLT_WIDE_REDC
#undef KVOLT_WIDE_ROW
#undef KVOLT_WIDE_CLOSE
#undef KVOLT_WIDE_MULADD

}  // namespace kvolt::fields

#endif  // KVOLT_FIELD_ASM
