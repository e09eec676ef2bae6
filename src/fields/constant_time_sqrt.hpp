// Constant-time decoding pieces for secret field elements: the element of a
// canonical integer already known (by a mask) to be in range, and the square
// root of a ratio by Tonelli–Shanks with a fixed number of steps. The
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

// For v nonzero: root^2 * v == u when u/v is a square (u = 0 included, root
// 0); otherwise root is meaningless. Either root of the pair may come back.
//
// The constant-time Tonelli–Shanks of RFC 9380 (appendix F.2.1.1), with the
// field's 2-adicity c1 and p - 1 = 2^c1 * t: every exponent is public, so the
// exponentiations are fixed sequences of squarings and products, and the c1 - 1
// correction steps always run, each ending in selects. The non-square branch
// of the RFC (a root of Z*u/v) is left out: nothing here needs that value.
template <class F>
SqrtRatioCt<F> sqrt_ratio_ct(const F& u, const F& v) {
  constexpr unsigned c1 = F::kTwoAdicity;
  static_assert(c1 >= 2 && c1 < 64);
  constexpr std::array<std::uint64_t, 1> kTwoPowC1MinusOne{(std::uint64_t{1} << c1) - 1};
  F root_of_unity = F::root_of_unity();  // of order 2^c1, so a non-square's power
  const F v_pow = sqrt_detail::pow_sliding_window(v, kTwoPowC1MinusOne);  // v^(2^c1 - 1)
  const F v_pow_sq_v = v_pow.squared() * v;                                 // v^(2^(c1+1) - 1)
  const F w = sqrt_detail::pow_sliding_window(u * v_pow_sq_v, sqrt_detail::kTMinusOneDiv2<F>) * v_pow;
  F root = w * u;          // (u/v)^((t+1)/2), times a 2^c1-th root of unity
  F b = root * (w * v);    // (u/v)^t: in the order-2^c1 subgroup
  F check = b;
  for (unsigned i = 0; i + 1 < c1; ++i) check.square_in_place();
  const std::uint64_t is_qr = check.equal_mask(F::one());
  // Invariant: root^2 = (u/v) * b. Each step clears the top remaining bit of
  // b's order by multiplying with root_of_unity^2, and root with its root.
  for (unsigned i = c1; i >= 2; --i) {
    F e = b;
    for (unsigned k = 0; k + 2 < i; ++k) e.square_in_place();
    const std::uint64_t done = e.equal_mask(F::one());
    const F root_step = root * root_of_unity;
    root_of_unity.square_in_place();
    const F b_step = b * root_of_unity;
    root = F::select(done, root, root_step);
    b = F::select(done, b, b_step);
  }
  return SqrtRatioCt<F>{root, is_qr | u.zero_mask()};
}

}  // namespace kvolt::fields
