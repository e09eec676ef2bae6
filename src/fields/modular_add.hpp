// Modular addition, subtraction, doubling and negation over N 64-bit limbs
// (least significant first) for a modulus p described by P (see
// montgomery.hpp). Inputs are below p; results are fully reduced.
//
// Straight-line, branch-free code: the whole sum and its candidate minus p are
// computed in registers, then one mask picks between them. Every output limb
// is written after every input limb is read, so out may alias either input.
// The empty asm statements pin each selected limb to a general register:
// without them compilers turn the select into a branch on the data (taken
// half the time) or into vector moves through the stack that stall on store
// forwarding, both several times slower than the six and/xor pairs.
// Portable C++ (the carry chains come from detail::adc/sbb, which use the
// add-with-carry intrinsics on x86-64 and unsigned __int128 elsewhere).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "fields/montgomery.hpp"
#include "fields/repr.hpp"

namespace kvolt::fields {

namespace detail {

// x when mask is all ones, y when it is zero (mask must be one of the two).
constexpr std::uint64_t select_limb(std::uint64_t mask, std::uint64_t x, std::uint64_t y) {
  std::uint64_t v = y ^ ((x ^ y) & mask);
  if (!std::is_constant_evaluated()) __asm__("" : "+r"(v));
  return v;
}

// All ones when v != 0, else zero, without a branch: (v | -v) has its top bit
// set exactly when v != 0.
constexpr std::uint64_t nonzero_mask(std::uint64_t v) {
  std::uint64_t m = 0 - ((v | (0 - v)) >> 63);
  if (!std::is_constant_evaluated()) __asm__("" : "+r"(m));
  return m;
}

}  // namespace detail

// out = a + b mod p. Requires a, b < p and 2p < R (the sum fits N limbs).
template <class P>
[[gnu::always_inline]] inline constexpr void add_mod(Limbs<P>& out, const Limbs<P>& a, const Limbs<P>& b) {
  constexpr std::size_t N = P::kLimbs;
  std::uint64_t s[N], d[N];
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < N; ++i) s[i] = detail::adc(a[i], b[i], carry);
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < N; ++i) d[i] = detail::sbb(s[i], P::kModulus.limbs[i], borrow);
  const std::uint64_t below_p = 0 - borrow;  // all ones when the sum is below p
  for (std::size_t i = 0; i < N; ++i) out[i] = detail::select_limb(below_p, s[i], d[i]);
}

// out = a - b mod p: the limb-wise difference, plus p when it borrowed.
// Requires a, b < p.
template <class P>
[[gnu::always_inline]] inline constexpr void sub_mod(Limbs<P>& out, const Limbs<P>& a, const Limbs<P>& b) {
  constexpr std::size_t N = P::kLimbs;
  std::uint64_t s[N], d[N];
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < N; ++i) s[i] = detail::sbb(a[i], b[i], borrow);
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < N; ++i) d[i] = detail::adc(s[i], P::kModulus.limbs[i], carry);
  const std::uint64_t wrapped = 0 - borrow;  // all ones when b > a
  for (std::size_t i = 0; i < N; ++i) out[i] = detail::select_limb(wrapped, d[i], s[i]);
}

// out = 2a mod p. Requires a < p and 2p < R.
template <class P>
[[gnu::always_inline]] inline constexpr void double_mod(Limbs<P>& out, const Limbs<P>& a) {
  add_mod<P>(out, a, a);
}

// out = -a mod p: zero for zero, p - a otherwise. Requires a < p.
template <class P>
[[gnu::always_inline]] inline constexpr void neg_mod(Limbs<P>& out, const Limbs<P>& a) {
  constexpr std::size_t N = P::kLimbs;
  std::uint64_t d[N];
  std::uint64_t any = 0;
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < N; ++i) {
    any |= a[i];
    d[i] = detail::sbb(P::kModulus.limbs[i], a[i], borrow);
  }
  const std::uint64_t nonzero = 0 - static_cast<std::uint64_t>(any != 0);
  for (std::size_t i = 0; i < N; ++i) out[i] = detail::select_limb(nonzero, d[i], 0);
}

}  // namespace kvolt::fields
