// Montgomery multiplication, squaring and reduction over N 64-bit limbs, least
// significant limb first, for a modulus p described by a parameter type P with
//   P::kLimbs    N
//   P::kModulus  Repr<N> holding p, with 2p < 2^(64N) (at least one spare top bit)
//   P::kInv      -p^-1 mod 2^64
// All inputs are below p unless a function says otherwise; all results are
// fully reduced (below p). R = 2^(64N).
//
// The portable routines use unsigned __int128 and are always built: they are
// the arithmetic on every CPU without the x86-64 fast path and the oracle the
// fast path is tested against. They are constexpr so constants derived from
// the tabulated ones (such as R^3 mod p) are computed at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "fields/repr.hpp"

namespace kvolt::fields {

template <class P>
using Limbs = std::array<std::uint64_t, P::kLimbs>;

namespace detail {

using u128 = unsigned __int128;

// acc + a*b + carry, returning the low word and leaving the high word in carry.
// Never overflows: (2^64-1) + (2^64-1)^2 + (2^64-1) < 2^128.
constexpr std::uint64_t mac(std::uint64_t acc, std::uint64_t a, std::uint64_t b, std::uint64_t& carry) {
  u128 t = static_cast<u128>(a) * b + acc + carry;
  carry = static_cast<std::uint64_t>(t >> 64);
  return static_cast<std::uint64_t>(t);
}

}  // namespace detail

// Conditional subtraction: requires x < 2p; leaves x mod p (subtracts p once
// when x >= p). Branch-free: the outcome depends on the data and would be
// mispredicted half the time.
template <class P>
constexpr void reduce_once(Limbs<P>& x) {
  constexpr std::size_t N = P::kLimbs;
  Limbs<P> d{};
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < N; ++i) d[i] = detail::sbb(x[i], P::kModulus.limbs[i], borrow);
  const std::uint64_t keep = 0 - borrow;  // all ones when x < p
  for (std::size_t i = 0; i < N; ++i) {
    std::uint64_t v = (x[i] & keep) | (d[i] & ~keep);
    // Keeps each limb in a general register: left alone, compilers branch on
    // the data or move the select through vector registers with stalled
    // store forwarding, both several times slower.
    if (!std::is_constant_evaluated()) __asm__("" : "+r"(v));
    x[i] = v;
  }
}

// Montgomery reduction (Handbook of Applied Cryptography, Algorithm 14.32) of
// the 2N-limb integer T: out = T * R^-1 mod p. Requires T < R*p, so that the
// quotient (T + m*p)/R is below 2p and one conditional subtraction suffices.
template <class P>
constexpr void mont_reduce_portable(Limbs<P>& out, std::array<std::uint64_t, 2 * P::kLimbs> t) {
  constexpr std::size_t N = P::kLimbs;
  std::uint64_t carry2 = 0;  // carry (0 or 1) out of t[i+N], handed to the next round
  for (std::size_t i = 0; i < N; ++i) {
    const std::uint64_t k = t[i] * P::kInv;
    std::uint64_t carry = 0;
    detail::mac(t[i], k, P::kModulus.limbs[0], carry);  // low word is zero by choice of k
    for (std::size_t j = 1; j < N; ++j) t[i + j] = detail::mac(t[i + j], k, P::kModulus.limbs[j], carry);
    t[i + N] = detail::adc(t[i + N], carry, carry2);
  }
  for (std::size_t i = 0; i < N; ++i) out[i] = t[i + N];
  reduce_once<P>(out);
}

// out = a * b * R^-1 mod p. Requires b < p and a < R (a need not be reduced:
// a*b < R*p still holds). out may alias a or b.
template <class P>
constexpr void mont_mul_portable(Limbs<P>& out, const Limbs<P>& a, const Limbs<P>& b) {
  constexpr std::size_t N = P::kLimbs;
  std::array<std::uint64_t, 2 * N> t{};
  for (std::size_t i = 0; i < N; ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < N; ++j) t[i + j] = detail::mac(t[i + j], a[i], b[j], carry);
    t[i + N] = carry;
  }
  mont_reduce_portable<P>(out, t);
}

// out = a^2 * R^-1 mod p. Off-diagonal products once, doubled by a one-bit
// shift of the 2N-limb array, then the diagonal squares added: N(N-1)/2 + N
// limb products instead of N^2. out may alias a.
template <class P>
constexpr void mont_square_portable(Limbs<P>& out, const Limbs<P>& a) {
  constexpr std::size_t N = P::kLimbs;
  std::array<std::uint64_t, 2 * N> t{};
  for (std::size_t i = 0; i + 1 < N; ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = i + 1; j < N; ++j) t[i + j] = detail::mac(t[i + j], a[i], a[j], carry);
    t[i + N] = carry;
  }
  t[2 * N - 1] = t[2 * N - 2] >> 63;
  for (std::size_t i = 2 * N - 2; i > 0; --i) t[i] = (t[i] << 1) | (t[i - 1] >> 63);
  t[0] <<= 1;
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < N; ++i) {
    const detail::u128 sq = static_cast<detail::u128>(a[i]) * a[i];
    t[2 * i] = detail::adc(t[2 * i], static_cast<std::uint64_t>(sq), carry);
    t[2 * i + 1] = detail::adc(t[2 * i + 1], static_cast<std::uint64_t>(sq >> 64), carry);
  }
  mont_reduce_portable<P>(out, t);
}

}  // namespace kvolt::fields
