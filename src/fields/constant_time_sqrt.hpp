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

namespace ct_sqrt_detail {

// The discrete logarithm in the 2-part is found in digits of kDigitBits bits:
// a full scan reads 2^kDigitBits entries, and the digits cost
// kDigits (kDigits + 1) / 2 table products, so small digits read far less
// than bytes do for a few more products.
inline constexpr unsigned kDigitBits = 4;
inline constexpr unsigned kDigits = 32 / kDigitBits;
inline constexpr std::size_t kDigitValues = std::size_t{1} << kDigitBits;

// With g the field's root of unity of order 2^32:
//   inv[k][m] = g^(-m 16^k) for k = 0..7, m = 0..15;
//   top_keys[m] = limb 0 of the stored form of (g^(2^28))^m, the elements of
//   the order-16 subgroup, whose limbs 0 differ (checked when built).
template <class F>
struct Tables {
  std::array<std::array<F, kDigitValues>, kDigits> inv;
  std::array<std::uint64_t, kDigitValues> top_keys;

  Tables() {
    F step = *F::root_of_unity().inverse_vartime();  // g^(-16^k) for the current k
    for (std::size_t k = 0; k < kDigits; ++k) {
      inv[k][0] = F::one();
      for (std::size_t m = 1; m < kDigitValues; ++m) inv[k][m] = inv[k][m - 1] * step;
      step = inv[k][kDigitValues - 1] * step;
    }
    F generator = F::root_of_unity();
    for (unsigned i = 0; i < 32 - kDigitBits; ++i) generator.square_in_place();
    F power = F::one();
    for (std::size_t m = 0; m < kDigitValues; ++m) {
      top_keys[m] = power.montgomery().limbs[0];
      for (std::size_t i = 0; i < m; ++i) ensure(top_keys[i] != top_keys[m], "square-root table keys are distinct");
      power.mul_assign(generator);
    }
  }

  static const Tables& get() {
    static const Tables tables;  // built once, read-only afterwards
    return tables;
  }
};

// The digit steps of root_from_digits on one element: digits are words.
template <class F>
struct DigitOps {
  using Digit = std::uint64_t;
  const Tables<F>& tables;

  F inv(std::size_t k, Digit digit) const { return select_entry_ct(tables.inv[k], digit); }
  Digit digit_of(const F& y) const {
    const std::uint64_t key = y.montgomery().limbs[0];
    Digit digit = 0;
    for (std::uint64_t m = 0; m < kDigitValues; ++m) digit |= m & ~detail::nonzero_mask(key ^ tables.top_keys[m]);
    return digit;
  }
  static Digit half(Digit lo, Digit hi) { return (lo >> 1) | ((hi & 1) << (kDigitBits - 1)); }
  static Digit zero() { return 0; }
  static F unless_all_zero(const Digit (&digits)[kDigits], const F& a, const F& b) {
    Digit any = 0;
    for (const Digit d : digits) any |= d;
    return F::select(detail::nonzero_mask(any), a, b);
  }
};

}  // namespace ct_sqrt_detail

// For v nonzero: root^2 * v == u when u/v is a square (u = 0 included, root
// 0); otherwise root is meaningless. Either root of the pair may come back.
//
// The table-driven Tonelli-Shanks of sqrt.hpp made constant-time: the powers
// x = (u/v)^((t+1)/2) and b = (u/v)^t by fixed chains (every exponent is
// public), then the discrete logarithm d of b in the 2-part four bits at a
// time, each digit found by comparing with the keys of all 16 elements of the
// order-16 subgroup, and every table entry read by scanning the whole table.
// u/v is a square exactly when d is even.
template <class F>
SqrtRatioCt<F> sqrt_ratio_ct(const F& u, const F& v) {
  static_assert(F::kTwoAdicity == 32, "the tables cut 32 bits into digits");
  const auto [x, b] = sqrt_detail::ratio_powers(u, v);
  std::uint64_t digits[ct_sqrt_detail::kDigits]{};
  const F root = sqrt_detail::root_from_digits<ct_sqrt_detail::kDigits, ct_sqrt_detail::kDigitBits>(
      ct_sqrt_detail::DigitOps<F>{ct_sqrt_detail::Tables<F>::get()}, x, b, digits);
  const std::uint64_t is_square = (digits[0] & 1) - 1;  // all ones for d even
  return SqrtRatioCt<F>{root, is_square | u.zero_mask()};
}

}  // namespace kvolt::fields
