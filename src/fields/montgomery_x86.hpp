// x86-64 fast path for Montgomery multiplication and squaring (mulx with the
// two independent carry chains of adcx and adox). Built only with KVOLT_FIELD_ASM;
// taken only when the CPU reports BMI2 and ADX (checked once at start-up), so
// the library stays correct on every x86-64 CPU. Results are identical to the
// portable routines in montgomery.hpp, which the tests compare them against.
//
// Multiplication: coarsely integrated operand scanning. For each limb b[i]:
//   T += a * b[i];  m = T[0] * INV mod 2^64;  T += m * p;  T >>= 64.
// With a, b < p and 2p < 2^(64N) (one spare bit), T stays below 2p between
// rounds and below 2^(64(N+1)) inside a round, so N+1 words hold it and no
// carry leaves the top word. T[0] is zero after each round; its register
// becomes the new top word (the register names rotate instead of moving
// data). The final conditional subtraction (T - p, kept when it does not
// borrow) uses the registers freed at the end, with cmov rather than a branch.
#pragma once

#if defined(KVOLT_FIELD_ASM)

#include <cstddef>
#include <cstdint>

#include "fields/montgomery.hpp"

namespace kvolt::fields {

namespace detail {
// Set during start-up when the CPU has BMI2 and ADX. False (zero-initialised)
// before then, which selects the portable path: correct either way.
extern const bool kCpuHasAdx;

// The modulus limbs followed by INV, the layout the assembly addresses.
template <class P>
struct AsmConstants {
  std::uint64_t p[P::kLimbs];
  std::uint64_t inv;
};
template <class P>
constexpr AsmConstants<P> make_asm_constants() {
  AsmConstants<P> c{};
  for (std::size_t i = 0; i < P::kLimbs; ++i) c.p[i] = P::kModulus.limbs[i];
  c.inv = P::kInv;
  return c;
}
template <class P>
inline constexpr AsmConstants<P> kAsmConstants = make_asm_constants<P>();
}  // namespace detail

// True when mont_mul/mont_square take the assembly path.
inline bool field_asm_active() { return detail::kCpuHasAdx; }

// T[j] += lo(x * rdx) on the OF chain, T[j+1] += hi(x * rdx) on the CF chain.
#define KVOLT_MULADD(off, src, tj, tj1)              \
  "mulxq " off "(%[" src "]), %[lo], %[hi]\n\t"       \
  "adoxq %[lo], %[" tj "]\n\t"                        \
  "adcxq %[hi], %[" tj1 "]\n\t"
// Folds the pending OF carry into the top word (mov leaves the flags alone).
#define KVOLT_CLOSE(top)    \
  "movl $0, %k[lo]\n\t"     \
  "adoxq %[lo], %[" top "]\n\t"
// rdx = m = T[0] * INV; flags cleared for the two chains.
#define KVOLT_QUOTIENT(t0, inv_off) \
  "movq %[" t0 "], %%rdx\n\t"       \
  "imulq " inv_off "(%[c]), %%rdx\n\t" \
  "xorl %k[lo], %k[lo]\n\t"
#define KVOLT_LOAD_B(off) \
  "movq " off "(%[b]), %%rdx\n\t" \
  "xorl %k[lo], %k[lo]\n\t"

// d = x - p into the scratch register s (mov leaves the borrow chain alone).
#define KVOLT_SUB_P(first, off, x, s) \
  "movq " x ", " s "\n\t"            \
  first " " off "(%[c]), " s "\n\t"
// x = d unless the subtraction borrowed (x < p).
#define KVOLT_PICK(x, s) "cmovncq " s ", " x "\n\t"

// One round for N = 4; A..E name T[0..4].
#define KVOLT_ROUND4(boff, A, B, C, D, E)                                                          \
  KVOLT_LOAD_B(boff)                                                                              \
  KVOLT_MULADD("0", "a", A, B) KVOLT_MULADD("8", "a", B, C) KVOLT_MULADD("16", "a", C, D)          \
  KVOLT_MULADD("24", "a", D, E) KVOLT_CLOSE(E)                                                     \
  KVOLT_QUOTIENT(A, "32")                                                                          \
  KVOLT_MULADD("0", "c", A, B) KVOLT_MULADD("8", "c", B, C) KVOLT_MULADD("16", "c", C, D)          \
  KVOLT_MULADD("24", "c", D, E) KVOLT_CLOSE(E)

// One round for N = 6; A..G name T[0..6].
#define KVOLT_ROUND6(boff, A, B, C, D, E, F, G)                                                    \
  KVOLT_LOAD_B(boff)                                                                              \
  KVOLT_MULADD("0", "a", A, B) KVOLT_MULADD("8", "a", B, C) KVOLT_MULADD("16", "a", C, D)          \
  KVOLT_MULADD("24", "a", D, E) KVOLT_MULADD("32", "a", E, F) KVOLT_MULADD("40", "a", F, G)        \
  KVOLT_CLOSE(G)                                                                                   \
  KVOLT_QUOTIENT(A, "48")                                                                          \
  KVOLT_MULADD("0", "c", A, B) KVOLT_MULADD("8", "c", B, C) KVOLT_MULADD("16", "c", C, D)          \
  KVOLT_MULADD("24", "c", D, E) KVOLT_MULADD("32", "c", E, F) KVOLT_MULADD("40", "c", F, G)        \
  KVOLT_CLOSE(G)

// out = a * b * R^-1 mod p. Requires a, b < p, 2p < R, N = 4 or 6, and a CPU
// with BMI2 and ADX (field_asm_active()). out may alias a or b.
template <class P>
inline void mont_mul_adx(Limbs<P>& out, const Limbs<P>& a, const Limbs<P>& b) {
  static_assert(P::kLimbs == 4 || P::kLimbs == 6, "assembly exists for 4 and 6 limbs");
  static_assert(P::kModulus.limbs[P::kLimbs - 1] >> 63 == 0, "the word bounds need 2p < R");
  const auto* c = &detail::kAsmConstants<P>;
  std::uint64_t lo, hi;
  if constexpr (P::kLimbs == 4) {
    std::uint64_t t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0;
    __asm__(KVOLT_ROUND4("0", "t0", "t1", "t2", "t3", "t4")
            KVOLT_ROUND4("8", "t1", "t2", "t3", "t4", "t0")
            KVOLT_ROUND4("16", "t2", "t3", "t4", "t0", "t1")
            KVOLT_ROUND4("24", "t3", "t4", "t0", "t1", "t2")
            // Result T = (t4, t0, t1, t2); scratch: t3, lo, hi, rdx.
            KVOLT_SUB_P("subq", "0", "%[t4]", "%[lo]") KVOLT_SUB_P("sbbq", "8", "%[t0]", "%[hi]")
            KVOLT_SUB_P("sbbq", "16", "%[t1]", "%%rdx") KVOLT_SUB_P("sbbq", "24", "%[t2]", "%[t3]")
            KVOLT_PICK("%[t4]", "%[lo]") KVOLT_PICK("%[t0]", "%[hi]")
            KVOLT_PICK("%[t1]", "%%rdx") KVOLT_PICK("%[t2]", "%[t3]")
            : [t0] "+r"(t0), [t1] "+r"(t1), [t2] "+r"(t2), [t3] "+r"(t3), [t4] "+r"(t4),
              [lo] "=&r"(lo), [hi] "=&r"(hi)
            : [a] "r"(a.data()), [b] "r"(b.data()), [c] "r"(c), "m"(a), "m"(b), "m"(*c)
            : "rdx", "cc");
    out = {t4, t0, t1, t2};
  } else {
    std::uint64_t t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0, t5 = 0, t6 = 0;
    const std::uint64_t* ap = a.data();
    const std::uint64_t* bp = b.data();
    __asm__(KVOLT_ROUND6("0", "t0", "t1", "t2", "t3", "t4", "t5", "t6")
            KVOLT_ROUND6("8", "t1", "t2", "t3", "t4", "t5", "t6", "t0")
            KVOLT_ROUND6("16", "t2", "t3", "t4", "t5", "t6", "t0", "t1")
            KVOLT_ROUND6("24", "t3", "t4", "t5", "t6", "t0", "t1", "t2")
            KVOLT_ROUND6("32", "t4", "t5", "t6", "t0", "t1", "t2", "t3")
            KVOLT_ROUND6("40", "t5", "t6", "t0", "t1", "t2", "t3", "t4")
            // Result T = (t6, t0, t1, t2, t3, t4); scratch: t5, lo, hi, rdx and
            // the two operand pointers, which are no longer needed.
            KVOLT_SUB_P("subq", "0", "%[t6]", "%[lo]") KVOLT_SUB_P("sbbq", "8", "%[t0]", "%[hi]")
            KVOLT_SUB_P("sbbq", "16", "%[t1]", "%%rdx") KVOLT_SUB_P("sbbq", "24", "%[t2]", "%[t5]")
            KVOLT_SUB_P("sbbq", "32", "%[t3]", "%[a]") KVOLT_SUB_P("sbbq", "40", "%[t4]", "%[b]")
            KVOLT_PICK("%[t6]", "%[lo]") KVOLT_PICK("%[t0]", "%[hi]") KVOLT_PICK("%[t1]", "%%rdx")
            KVOLT_PICK("%[t2]", "%[t5]") KVOLT_PICK("%[t3]", "%[a]") KVOLT_PICK("%[t4]", "%[b]")
            : [t0] "+r"(t0), [t1] "+r"(t1), [t2] "+r"(t2), [t3] "+r"(t3), [t4] "+r"(t4),
              [t5] "+r"(t5), [t6] "+r"(t6), [lo] "=&r"(lo), [hi] "=&r"(hi), [a] "+r"(ap), [b] "+r"(bp)
            : [c] "r"(c), "m"(a), "m"(b), "m"(*c)
            : "rdx", "cc");
    out = {t6, t0, t1, t2, t3, t4};
  }
}

// One Montgomery reduction row for N = 4 over the 8-word square: A..E name
// T[i..i+4]; T += m * p * 2^(64i) with m = T[i] * INV, leaving both carries
// pending into the word after E (lo is zero afterwards).
#define KVOLT_REDC_ROW4(A, B, C, D, E)                                                             \
  KVOLT_QUOTIENT(A, "32")                                                                          \
  KVOLT_MULADD("0", "c", A, B) KVOLT_MULADD("8", "c", B, C) KVOLT_MULADD("16", "c", C, D)          \
  KVOLT_MULADD("24", "c", D, E) KVOLT_CLOSE(E)
// Adds both pending carries into X, passing the new ones on (requires lo = 0).
#define KVOLT_CARRY(X) "adcxq %[lo], %[" X "]\n\t" "adoxq %[lo], %[" X "]\n\t"

// out = a^2 * R^-1 mod p; same requirements as mont_mul_adx. For N = 4 the
// 8-word square takes 10 limb products instead of 16 (off-diagonal products
// once, doubled, plus the diagonal), then a separate reduction; for N = 6 the
// 12-word square does not fit in the registers and the product routine is used.
template <class P>
inline void mont_square_adx(Limbs<P>& out, const Limbs<P>& a) {
  if constexpr (P::kLimbs == 4) {
    const auto* c = &detail::kAsmConstants<P>;
    std::uint64_t t0, t1, t2, t3, t4, t5, t6, t7, lo, hi;
    __asm__(
        // Off-diagonal products a[i]*a[j], i < j, into t1..t6.
        "movq 0(%[a]), %%rdx\n\t"
        "mulxq 8(%[a]), %[t1], %[t2]\n\t"   // a0*a1
        "mulxq 16(%[a]), %[lo], %[t3]\n\t"  // a0*a2
        "addq %[lo], %[t2]\n\t"
        "mulxq 24(%[a]), %[lo], %[t4]\n\t"  // a0*a3
        "adcq %[lo], %[t3]\n\t"
        "adcq $0, %[t4]\n\t"
        "movq 8(%[a]), %%rdx\n\t"
        "xorl %k[t5], %k[t5]\n\t"
        "mulxq 16(%[a]), %[lo], %[hi]\n\t"  // a1*a2
        "adoxq %[lo], %[t3]\n\t"
        "adcxq %[hi], %[t4]\n\t"
        "mulxq 24(%[a]), %[lo], %[t5]\n\t"  // a1*a3
        "adoxq %[lo], %[t4]\n\t"
        "movl $0, %k[lo]\n\t"
        "adcxq %[lo], %[t5]\n\t"
        "adoxq %[lo], %[t5]\n\t"
        "movq 16(%[a]), %%rdx\n\t"
        "mulxq 24(%[a]), %[lo], %[t6]\n\t"  // a2*a3
        "addq %[lo], %[t5]\n\t"
        "adcq $0, %[t6]\n\t"
        // Doubled: t1..t7 = 2 * (t1..t6).
        "xorl %k[t7], %k[t7]\n\t"
        "addq %[t1], %[t1]\n\t"
        "adcq %[t2], %[t2]\n\t"
        "adcq %[t3], %[t3]\n\t"
        "adcq %[t4], %[t4]\n\t"
        "adcq %[t5], %[t5]\n\t"
        "adcq %[t6], %[t6]\n\t"
        "adcq %[t7], %[t7]\n\t"
        // Plus the diagonal squares a[i]^2 at words 2i, 2i+1.
        "movq 0(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %[t0], %[hi]\n\t"
        "addq %[hi], %[t1]\n\t"
        "movq 8(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %[lo], %[hi]\n\t"
        "adcq %[lo], %[t2]\n\t"
        "adcq %[hi], %[t3]\n\t"
        "movq 16(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %[lo], %[hi]\n\t"
        "adcq %[lo], %[t4]\n\t"
        "adcq %[hi], %[t5]\n\t"
        "movq 24(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %[lo], %[hi]\n\t"
        "adcq %[lo], %[t6]\n\t"
        "adcq %[hi], %[t7]\n\t"
        // Reduction: the square is below p^2 and adding m*p rows keeps the
        // total below 2^512, so carries run out at t7.
        KVOLT_REDC_ROW4("t0", "t1", "t2", "t3", "t4") KVOLT_CARRY("t5") KVOLT_CARRY("t6") KVOLT_CARRY("t7")
        KVOLT_REDC_ROW4("t1", "t2", "t3", "t4", "t5") KVOLT_CARRY("t6") KVOLT_CARRY("t7")
        KVOLT_REDC_ROW4("t2", "t3", "t4", "t5", "t6") KVOLT_CARRY("t7")
        KVOLT_REDC_ROW4("t3", "t4", "t5", "t6", "t7")
        // Result (t4..t7) < 2p; scratch: t0..t3.
        KVOLT_SUB_P("subq", "0", "%[t4]", "%[t0]") KVOLT_SUB_P("sbbq", "8", "%[t5]", "%[t1]")
        KVOLT_SUB_P("sbbq", "16", "%[t6]", "%[t2]") KVOLT_SUB_P("sbbq", "24", "%[t7]", "%[t3]")
        KVOLT_PICK("%[t4]", "%[t0]") KVOLT_PICK("%[t5]", "%[t1]")
        KVOLT_PICK("%[t6]", "%[t2]") KVOLT_PICK("%[t7]", "%[t3]")
        : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5),
          [t6] "=&r"(t6), [t7] "=&r"(t7), [lo] "=&r"(lo), [hi] "=&r"(hi)
        : [a] "r"(a.data()), [c] "r"(c), "m"(a), "m"(*c)
        : "rdx", "cc");
    out = {t4, t5, t6, t7};
  } else {
    mont_mul_adx<P>(out, a, a);
  }
}

#undef KVOLT_CARRY
#undef KVOLT_REDC_ROW4
#undef KVOLT_PICK
#undef KVOLT_SUB_P
#undef KVOLT_ROUND6
#undef KVOLT_ROUND4
#undef KVOLT_LOAD_B
#undef KVOLT_QUOTIENT
#undef KVOLT_CLOSE
#undef KVOLT_MULADD

}  // namespace kvolt::fields

#endif  // KVOLT_FIELD_ASM
