// Constant-time decoding pieces for secret field elements: the element of a
// canonical integer already known (by a mask) to be in range, and the square
// root of a ratio with no branch or table index on the value. The
// variable-time forms (Fp::from_canonical, Fp::sqrt_ratio) branch on the value
// and stay for public data.
#pragma once

#include <array>
#include <cstdint>

#include "fields/fields.hpp"

namespace kvolt::fields {

// The element with canonical integer x, without the range branch of
// from_canonical. Requires x < p (callers replace an out-of-range integer by
// zero under a mask first). The stored form of x/R times the stored form of R
// (stored R^2) is x.
template <class F>
F from_canonical_ct(const typename F::ReprT& x) {
  return F::from_montgomery_unchecked(x) * F::from_montgomery_unchecked(F::Params::kR2);
}

// A root of u/v and whether there is one (is_square all ones or zero).
template <class F>
struct SqrtRatioCt {
  F root;
  std::uint64_t is_square;
};

// tables[index] for a secret index: every entry is read, the wanted one kept
// by a mask.
template <class F, std::size_t N>
F select_entry_ct(const std::array<F, N>& tables, std::uint64_t index) {
  F out = F::zero();
  for (std::size_t i = 0; i < N; ++i) out = F::select(~detail::nonzero_mask(i ^ index), tables[i], out);
  return out;
}

// For v nonzero: root^2 * v == u when u/v is a square (u = 0 included, root
// 0); otherwise root is meaningless. Either root of the pair may come back.
//
// The table-driven Tonelli–Shanks of sqrt.hpp made constant-time: the powers
// x = (u/v)^((t+1)/2) and b = (u/v)^t by fixed chains (every exponent is
// public), then the discrete logarithm d of b in the 2-part byte by byte, each
// byte found by comparing with the keys of all 256 elements of the order-256
// subgroup, and every table entry read by scanning the whole table. u/v is a
// square exactly when d is even.
template <class F>
SqrtRatioCt<F> sqrt_ratio_ct(const F& u, const F& v) {
  static_assert(F::kTwoAdicity == 32, "the tables cut 32 bits into four bytes");
  const auto& tables = sqrt_detail::Tables<F>::get();
  F c = v;  // v^(2^k - 1) for k = 1, 2, 4, ..., 32
  for (unsigned k = 1; k < 32; k *= 2) {
    F shifted = c;
    for (unsigned i = 0; i < k; ++i) shifted.square_in_place();
    c = shifted * c;
  }
  const F a_pow = sqrt_detail::pow_sliding_window(u * c.squared() * v, sqrt_detail::kTMinusOneDiv2<F>) * c;
  const F x = a_pow * u;
  const F b = x * (a_pow * v);
  // b_k = b^(2^(8k)), so b_3 lies in the order-256 subgroup.
  std::array<F, 4> bk;
  bk[0] = b;
  for (std::size_t k = 1; k < 4; ++k) {
    bk[k] = bk[k - 1];
    for (int i = 0; i < 8; ++i) bk[k].square_in_place();
  }
  // Byte j of d from b_(3-j) g^(-(d mod 2^(8j)) 2^(8(3-j))) = (g^(2^24))^(byte j).
  std::array<std::uint64_t, 4> digit{};
  for (std::size_t j = 0; j < 4; ++j) {
    F y = bk[3 - j];
    for (std::size_t i = 0; i < j; ++i) y.mul_assign(select_entry_ct(tables.inv[3 - j + i], digit[i]));
    // The subgroup's elements differ in limb 0 of their stored form (the
    // tables check it), so comparing that limb with each key identifies y.
    const std::uint64_t key = y.montgomery().limbs[0];
    for (const auto& [element_key, e] : tables.top) digit[j] |= e & ~detail::nonzero_mask(key ^ element_key);
  }
  const std::uint64_t d = digit[0] | (digit[1] << 8) | (digit[2] << 16) | (digit[3] << 24);
  // The root x g^E with 2E = -d (mod 2^32): x for d = 0, else -x g^(-d/2).
  const std::uint64_t half = d / 2;
  F root = x;
  for (std::size_t k = 0; k < 4; ++k) root.mul_assign(select_entry_ct(tables.inv[k], (half >> (8 * k)) & 0xff));
  root = F::select(fields::detail::nonzero_mask(d), -root, x);
  const std::uint64_t is_square = (digit[0] & 1) - 1;  // all ones for d even
  return SqrtRatioCt<F>{root, is_square | u.zero_mask()};
}

}  // namespace kvolt::fields
