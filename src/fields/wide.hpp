// Double-width (2N-limb) products and their Montgomery reduction, for lazy
// reduction: a sum of products reduced once instead of each product reduced
// on its own (the Fq2 product takes two reductions instead of three).
// Limbs are least significant first; R = 2^(64N).
//
// mul_wide_portable and mont_reduce_portable (montgomery.hpp) are the
// portable routines and the oracle for the x86-64 ones in wide_x86.hpp;
// mul_wide and mont_reduce pick the fastest available.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "fields/modular_add.hpp"
#include "fields/montgomery.hpp"
#include "fields/repr.hpp"
#include "fields/wide_x86.hpp"

namespace kvolt::fields {

template <class P>
using Wide = std::array<std::uint64_t, 2 * P::kLimbs>;

// out = a * b as a 2N-limb integer. Any a, b < R.
template <class P>
constexpr void mul_wide_portable(Wide<P>& out, const Limbs<P>& a, const Limbs<P>& b) {
  constexpr std::size_t N = P::kLimbs;
  Wide<P> t{};
  for (std::size_t i = 0; i < N; ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < N; ++j) t[i + j] = detail::mac(t[i + j], a[i], b[j], carry);
    t[i + N] = carry;
  }
  out = t;
}

// out = a * b (2N limbs) through the fastest available routine. Any a, b < R.
template <class P>
inline void mul_wide(Wide<P>& out, const Limbs<P>& a, const Limbs<P>& b) {
#if defined(KVOLT_FIELD_ASM)
  if constexpr (P::kLimbs == 6) {
    if (field_asm_active()) {
      mul_wide_adx<P>(out, a, b);
      return;
    }
  }
#endif
  mul_wide_portable<P>(out, a, b);
}

// out = t * R^-1 mod p (fully reduced) through the fastest available routine.
// Requires t < p*R.
template <class P>
inline void mont_reduce(Limbs<P>& out, const Wide<P>& t) {
#if defined(KVOLT_FIELD_ASM)
  if constexpr (P::kLimbs == 6) {
    if (field_asm_active()) {
      mont_reduce_adx<P>(out, t);
      return;
    }
  }
#endif
  mont_reduce_portable<P>(out, t);
}

// a -= b over 2N limbs. Requires a >= b.
template <class P>
constexpr void sub_wide(Wide<P>& a, const Wide<P>& b) {
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < 2 * P::kLimbs; ++i) a[i] = detail::sbb(a[i], b[i], borrow);
}

// a = a - b, plus p*R when b > a: a value congruent to a - b modulo p and
// below p*R whenever a, b < p*R, so mont_reduce accepts it.
template <class P>
constexpr void sub_wide_mod(Wide<P>& a, const Wide<P>& b) {
  // As sub_mod on the upper half: both candidates computed, one selected
  // (an add of p & mask would break the carry chain into flag shuffles).
  constexpr std::size_t N = P::kLimbs;
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < N; ++i) a[i] = detail::sbb(a[i], b[i], borrow);
  std::uint64_t s[N], d[N];
  for (std::size_t i = 0; i < N; ++i) s[i] = detail::sbb(a[N + i], b[N + i], borrow);
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < N; ++i) d[i] = detail::adc(s[i], P::kModulus.limbs[i], carry);
  const std::uint64_t wrapped = 0 - borrow;
  for (std::size_t i = 0; i < N; ++i) a[N + i] = detail::select_limb(wrapped, d[i], s[i]);
}

// a + b over N limbs without reduction (below 2p for a, b < p). Requires
// 2p < R. Such a sum may feed mul_wide; for the product of two of them,
// below 4p^2, to be a valid mont_reduce input after lazy combination the
// caller must keep the combined value below p*R (4p < R holds for Fq).
template <class P>
constexpr Limbs<P> add_unreduced(const Limbs<P>& a, const Limbs<P>& b) {
  Limbs<P> s{};
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < P::kLimbs; ++i) s[i] = detail::adc(a[i], b[i], carry);
  return s;
}

}  // namespace kvolt::fields
