// Square roots in a prime field whose multiplicative group has a 2-part of
// order 2^32 (Fr: r − 1 = 2^32·t, t odd), by Tonelli–Shanks with the discrete
// logarithm in the 2-part found through tables (the method of Bernstein,
// "Faster square roots in annoying finite fields", with 8-bit windows)
// instead of the classic loop of repeated squarings.
//
// Generic over the field type F so that fp.hpp can include it before Fp is
// defined; instantiated through Fp<P>::sqrt() and Fp<P>::sqrt_ratio(). Variable-time (table
// indices and branches depend on the input): for public values only.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "util/error.hpp"

namespace kvolt::fields::sqrt_detail {

// (t − 1)/2 for the field's r − 1 = 2^32·t, t odd.
template <class F>
constexpr auto kTMinusOneDiv2 = [] {
  auto e = F::Params::kT;
  e.div2();
  return e.limbs;
}();

// a^e by a sliding window of up to four bits over e (limbs least
// significant first): a table of the odd powers a, a^3, ..., a^15, then per
// window of bits starting and ending with a one, its squarings and one
// product; the zeros between windows are squarings only.
template <class F, std::size_t M>
F pow_sliding_window(const F& a, const std::array<std::uint64_t, M>& e) {
  constexpr int kWindow = 4;
  const auto bit = [&e](int i) { return static_cast<unsigned>(e[i / 64] >> (i % 64)) & 1; };
  std::array<F, 1 << (kWindow - 1)> odd;  // odd[i] = a^(2i+1)
  const F a2 = a.squared();
  odd[0] = a;
  for (std::size_t i = 1; i < odd.size(); ++i) odd[i] = odd[i - 1] * a2;
  F acc = F::one();
  bool started = false;
  for (int i = 64 * static_cast<int>(M) - 1; i >= 0;) {
    if (bit(i) == 0) {
      if (started) acc.square_in_place();
      --i;
      continue;
    }
    int low = std::max(i - kWindow + 1, 0);  // the window is bits i..low, low set
    while (bit(low) == 0) ++low;
    unsigned value = 0;
    for (int k = i; k >= low; --k) value = 2 * value + bit(k);
    if (started) {
      for (int k = i; k >= low; --k) acc.square_in_place();
      acc.mul_assign(odd[value / 2]);
    } else {
      acc = odd[value / 2];
      started = true;
    }
    i = low - 1;
  }
  return acc;
}

// With g the field's root of unity of order 2^32:
//   inv[k][j] = g^(−j·2^(8k)) for k = 0..3, j = 0..255;
//   top = (limb 0 of the stored form of (g^(2^24))^j, j) for j = 0..255,
//   sorted, to look up an element of the order-256 subgroup.
template <class F>
struct Tables {
  std::array<std::array<F, 256>, 4> inv;
  std::array<std::pair<std::uint64_t, std::uint8_t>, 256> top;
  std::array<F, 256> top_elements;  // (g^(2^24))^j, indexed by j

  Tables() {
    F step = *F::root_of_unity().inverse_vartime();  // g^(−2^(8k)) for the current k
    for (std::size_t k = 0; k < 4; ++k) {
      inv[k][0] = F::one();
      for (std::size_t j = 1; j < 256; ++j) inv[k][j] = inv[k][j - 1] * step;
      step = inv[k][255] * step;  // g^(−2^(8(k+1)))
    }
    F generator = F::root_of_unity();
    for (int i = 0; i < 24; ++i) generator.square_in_place();
    F power = F::one();
    for (std::size_t j = 0; j < 256; ++j) {
      top_elements[j] = power;
      top[j] = {power.montgomery().limbs[0], static_cast<std::uint8_t>(j)};
      power.mul_assign(generator);
    }
    std::sort(top.begin(), top.end());
    for (std::size_t j = 1; j < 256; ++j) {
      ensure(top[j - 1].first != top[j].first, "square-root table keys are distinct");
    }
  }

  // j with (g^(2^24))^j = x, for x in the order-256 subgroup.
  unsigned log_top(const F& x) const {
    const std::uint64_t key = x.montgomery().limbs[0];
    const auto it = std::lower_bound(top.begin(), top.end(), std::pair<std::uint64_t, std::uint8_t>{key, 0});
    ensure(it != top.end() && it->first == key && top_elements[it->second] == x,
           "square root: element of the 2-part is in the table");
    return it->second;
  }

  static const Tables& get() {
    static const Tables tables;  // built once, read-only afterwards
    return tables;
  }
};

// The root from x = a^((t+1)/2) and b = a^t, the one the classic
// Tonelli–Shanks loop returns: b = g^d for some d in [0, 2^32), and the loop
// multiplies x by g^(2^(31−i)) for a strictly decreasing series of i in
// [1, 31], so its root is x·g^E with E the unique value in [0, 2^31) with
// 2E ≡ −d (mod 2^32): E = 2^31 − d/2 for d ≠ 0, E = 0 for d = 0.
// Here d is found by its four bytes from the low one up, each by one table
// look-up of an element of the order-256 subgroup, and g^E = −g^(−d/2) is a
// product of four table entries. Absent when d is odd (a non-residue).
template <class F>
std::optional<F> root_from_powers(F x, const F& b) {
  static_assert(F::kTwoAdicity == 32, "the tables cut 32 bits into four bytes");
  if (b.is_zero()) return x;  // a = 0, and so x = 0
  const auto& tables = Tables<F>::get();
  // b_k = b^(2^(8k)), so b_3 lies in the order-256 subgroup.
  std::array<F, 4> bk;
  bk[0] = b;
  for (std::size_t k = 1; k < 4; ++k) {
    bk[k] = bk[k - 1];
    for (int i = 0; i < 8; ++i) bk[k].square_in_place();
  }
  // Byte j of d from b_(3−j)·g^(−(d mod 2^(8j))·2^(8(3−j))) = (g^(2^24))^(byte j).
  std::array<unsigned, 4> digit{};
  for (std::size_t j = 0; j < 4; ++j) {
    F y = bk[3 - j];
    for (std::size_t i = 0; i < j; ++i) y.mul_assign(tables.inv[3 - j + i][digit[i]]);
    digit[j] = tables.log_top(y);
    // b^(2^31) = −1 exactly when d is odd, exactly when a is a non-residue.
    if (j == 0 && (digit[0] & 1) != 0) return std::nullopt;
  }
  const std::uint32_t d = digit[0] | (digit[1] << 8) | (digit[2] << 16) | (digit[3] << 24);
  if (d == 0) return x;
  const std::uint32_t half = d / 2;  // below 2^31
  for (std::size_t k = 0; k < 4; ++k) x.mul_assign(tables.inv[k][(half >> (8 * k)) & 0xff]);
  return -x;
}

}  // namespace kvolt::fields::sqrt_detail

namespace kvolt::fields {

// A square root of a, absent for non-residues; zero for zero. With
// e = (t−1)/2, one exponentiation w = a^e gives x = a·w = a^((t+1)/2) and
// b = x·w = a^t.
template <class F>
std::optional<F> tables_sqrt(const F& a) {
  const F w = sqrt_detail::pow_sliding_window(a, sqrt_detail::kTMinusOneDiv2<F>);
  const F x = a * w;
  return sqrt_detail::root_from_powers(x, x * w);
}

// The powers of u/v (v ≠ 0) that both square roots of a ratio start from,
// without inverting v: fixed chains, as every exponent is public. With
// c = v^(2^32 − 1) and A = u·c²·v = u·v^(2^33 − 1), since v^(2^32·t) = 1:
//   A^e·c = u^e·v^(−e−1), so x = A^e·c·u = (u/v)^(e+1) = (u/v)^((t+1)/2)
//   and b = x·A^e·c·v = x·(u/v)^e = (u/v)^t.
namespace sqrt_detail {
template <class F>
struct RatioPowers {
  F x;  // (u/v)^((t+1)/2)
  F b;  // (u/v)^t
};

template <class F>
RatioPowers<F> ratio_powers(const F& u, const F& v) {
  static_assert(F::kTwoAdicity == 32, "c is built by doubling the run of ones to 32");
  F c = v;  // v^(2^k − 1) for k = 1, 2, 4, ..., 32
  for (unsigned k = 1; k < 32; k *= 2) {
    F shifted = c;
    for (unsigned i = 0; i < k; ++i) shifted.square_in_place();
    c = shifted * c;
  }
  const F a_pow = pow_sliding_window(u * c.squared() * v, kTMinusOneDiv2<F>) * c;
  const F x = a_pow * u;
  return {x, x * (a_pow * v)};
}
}  // namespace sqrt_detail

// The digit steps of the constant-time square root, for one element or for
// vector lanes of them: from x = (u/v)^((t+1)/2) and b = (u/v)^t, the discrete
// logarithm d of b in the 2-part (order 2^32) in kDigits digits of kDigitBits
// bits, then the root x g^E with 2E = -d (mod 2^32): x for d = 0, else
// -x g^(-d/2). u/v is a square exactly when d is even, i.e. when digits[0]
// is. Constant time when ops is: its members read tables by scanning and
// compare by masks.
//   Ops::Digit — a digit (a word, or a vector of them);
//   inv(k, digit) — g^(-digit 16^k) for the root of unity g of order 2^32;
//   digit_of(y) — the m with y = (g^(2^28))^m, y in the order-16 subgroup;
//   half(lo, hi) — digit k of d/2 from digits k (lo) and k + 1 (hi);
//   zero() — the digit 0;
//   unless_all_zero(digits, a, b) — a where some digit is non-zero, else b.
namespace sqrt_detail {
template <std::size_t kDigits, unsigned kDigitBits, class F, class Ops>
F root_from_digits(const Ops& ops, const F& x, const F& b, typename Ops::Digit (&digits)[kDigits]) {
  // b_k = b^(16^k), so b_7 lies in the order-16 subgroup.
  std::array<F, kDigits> bk;
  bk[0] = b;
  for (std::size_t k = 1; k < kDigits; ++k) {
    bk[k] = bk[k - 1];
    for (unsigned i = 0; i < kDigitBits; ++i) bk[k].square_in_place();
  }
  // Digit j of d from b_(7-j) g^(-(d mod 16^j) 16^(7-j)) = (g^(2^28))^(digit j).
  for (std::size_t j = 0; j < kDigits; ++j) {
    F y = bk[kDigits - 1 - j];
    for (std::size_t i = 0; i < j; ++i) y.mul_assign(ops.inv(kDigits - 1 - j + i, digits[i]));
    digits[j] = ops.digit_of(y);
  }
  F root = x;
  for (std::size_t k = 0; k < kDigits; ++k)
    root.mul_assign(ops.inv(k, ops.half(digits[k], k + 1 < kDigits ? digits[k + 1] : ops.zero())));
  return ops.unless_all_zero(digits, -root, x);
}
}  // namespace sqrt_detail

// The root tables_sqrt gives for u/v (v ≠ 0), without inverting v.
template <class F>
std::optional<F> tables_sqrt_ratio(const F& u, const F& v) {
  const auto powers = sqrt_detail::ratio_powers(u, v);
  return sqrt_detail::root_from_powers(powers.x, powers.b);
}

}  // namespace kvolt::fields
