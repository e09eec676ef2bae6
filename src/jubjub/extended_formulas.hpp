// Internal to the Jubjub layer: the extended-coordinate formulas shared by
// point arithmetic, scalar multiplication and the fixed-base tables. Not part
// of the public interface (use EdwardsPoint / PrimeOrderPoint).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>

#include "fields/fields.hpp"
#include "jubjub/constants.hpp"
#include "jubjub/curve.hpp"

namespace kvolt::jubjub::detail {

using fields::Fr;

// Extended coordinates without the order tag.
struct Ext {
  Fr x, y, t, z;
  static Ext neutral() { return Ext{Fr::zero(), Fr::one(), Fr::zero(), Fr::one()}; }
};

// A point prepared for addition: (y + x, y - x, 2d*t, 2z) (add-2008-hwcd-3).
struct Cached {
  Fr y_plus_x, y_minus_x, t2d, z2;
};

inline Cached to_cached(const Ext& p) {
  return Cached{p.y + p.x, p.y - p.x, p.t * curve_constants().curve_2d, p.z.doubled()};
}

// Unified addition, add-2008-hwcd with a = -1 (10M):
//   A = x1 x2, B = y1 y2, C = d t1 t2, D = z1 z2, H = B + A,
//   E = (x1 + y1)(x2 + y2) - H, F = D - C, G = D + C,
//   x3 = E F, y3 = G H, t3 = E H, z3 = F G.
// Complete on Jubjub: valid for doubling and the neutral element.
inline Ext add_unified(const Ext& p, const Ext& q) {
  const Fr a = p.x * q.x;
  const Fr b = p.y * q.y;
  const Fr c = curve_constants().curve_d * p.t * q.t;
  const Fr d = p.z * q.z;
  const Fr h = b + a;
  const Fr e = (p.x + p.y) * (q.x + q.y) - h;
  const Fr f = d - c;
  const Fr g = d + c;
  return Ext{e * f, g * h, e * h, f * g};
}

// Addition with a cached operand, add-2008-hwcd-3 with k = 2d (8M):
//   A = (y1 - x1)(y2 - x2), B = (y1 + x1)(y2 + x2), C = t1 * 2d t2, D = z1 * 2 z2,
//   E = B - A, F = D - C, G = D + C, H = B + A; outputs as above.
// The same group element as add_unified (complete too: a = -1 is a square in
// Fr, d is not).
// With z2_is_2 the operand is affine (z2 = 2*1) and q.z2 is not read: D = 2 z1
// (7M). kWithT = false skips t3 (one multiplication less), for a sum that is
// only doubled next.
template <bool kWithT = true>
inline Ext add_cached(const Ext& p, const Cached& q, bool z2_is_2 = false) {
  const Fr a = (p.y - p.x) * q.y_minus_x;
  const Fr b = (p.y + p.x) * q.y_plus_x;
  const Fr c = p.t * q.t2d;
  const Fr d = z2_is_2 ? p.z.doubled() : p.z * q.z2;
  const Fr e = b - a;
  const Fr f = d - c;
  const Fr g = d + c;
  const Fr h = b + a;
  Ext r{e * f, g * h, Fr::zero(), f * g};
  if constexpr (kWithT) r.t = e * h;
  return r;
}

// Addition of a point q with z = 1 (madd-2008-hwcd-3 with k = 2d, 8M):
// add_cached with q prepared on the fly as (y + x, y - x, 2d t, 2).
inline Ext add_z1(const Ext& p, const Ext& q) {
  const Fr a = (p.y - p.x) * (q.y - q.x);
  const Fr b = (p.y + p.x) * (q.y + q.x);
  const Fr c = p.t * (q.t * curve_constants().curve_2d);
  const Fr d = p.z.doubled();
  const Fr e = b - a;
  const Fr f = d - c;
  const Fr g = d + c;
  const Fr h = b + a;
  return Ext{e * f, g * h, e * h, f * g};
}

// Doubling, dbl-2008-hwcd with a = -1 (4S + 4M; t is not read):
//   A = x^2, B = y^2, C = 2 z^2, D = -A, E = (x + y)^2 + D - B,
//   G = D + B, F = G - C, H = D - B; x3 = E F, y3 = G H, t3 = E H, z3 = F G.
// Computed with E, F, G, H all negated, which leaves every product unchanged
// and saves two additions: -E = (A + B) - (x + y)^2, -G = A - B,
// -F = C + (A - B), -H = A + B.
// kWithT = false skips t3 (3M + 4S), for a result that is only doubled again.
template <bool kWithT>
inline Ext double_ext(const Ext& p) {
  const Fr a = p.x.squared();
  const Fr b = p.y.squared();
  const Fr c = p.z.squared().doubled();
  const Fr h = a + b;                       // -H
  const Fr e = h - (p.x + p.y).squared();   // -E
  const Fr g = a - b;                       // -G
  const Fr f = c + g;                       // -F
  Ext r{e * f, g * h, Fr::zero(), f * g};
  if constexpr (kWithT) r.t = e * h;
  return r;
}

// dst = src where mask is all ones, dst unchanged where it is zero; the same
// limb operations either way.
// Plain mask arithmetic, which compilers keep branch-free and may vectorise
// across the limbs of the table scans.
inline void cmov(Fr& dst, const Fr& src, std::uint64_t mask) {
  auto d = dst.montgomery();
  const auto& s = src.montgomery();
  for (std::size_t i = 0; i < d.limbs.size(); ++i) d.limbs[i] ^= mask & (d.limbs[i] ^ s.limbs[i]);
  dst = Fr::from_montgomery_unchecked(d);
}

// All ones when a == b, else zero, without a branch.
inline std::uint64_t eq_mask(std::uint64_t a, std::uint64_t b) { return ~fields::detail::nonzero_mask(a ^ b); }

// The coordinates of the two prepared forms, for the table scans.
inline std::array<Fr*, 4> coordinates(Cached& p) { return {&p.y_plus_x, &p.y_minus_x, &p.t2d, &p.z2}; }
inline std::array<const Fr*, 4> coordinates(const Cached& p) { return {&p.y_plus_x, &p.y_minus_x, &p.t2d, &p.z2}; }
inline std::array<Fr*, 3> coordinates(PreparedPoint& p) { return {&p.y_plus_x, &p.y_minus_x, &p.t2d}; }
inline std::array<const Fr*, 3> coordinates(const PreparedPoint& p) { return {&p.y_plus_x, &p.y_minus_x, &p.t2d}; }

// Signed digits of k's low kWidth*kCount bits in radix 2^kWidth:
// d_0..d_{kCount-1} in [-2^(kWidth-1), 2^(kWidth-1) - 1] and a final carry
// d_kCount in {0, 1}, with sum d_i 2^(kWidth*i) = k mod 2^(kWidth*kCount). Each
// window plus the incoming carry v lies in [0, 2^kWidth] and becomes
// v - 2^kWidth with a carry of 1 when v >= 2^(kWidth-1). The same steps for
// every k (no branch on it), so k may be secret.
template <unsigned kWidth, std::size_t kCount>
std::array<int, kCount + 1> signed_digits(const Scalar256& k) {
  static_assert(kWidth >= 2 && kWidth <= 8 && kWidth * kCount <= 256);
  std::array<int, kCount + 1> d{};
  int carry = 0;
  for (std::size_t i = 0; i < kCount; ++i) {
    const std::size_t bit = kWidth * i, limb = bit / 64, shift = bit % 64;
    std::uint64_t w = k.limbs[limb] >> shift;
    if (shift + kWidth > 64 && limb + 1 < k.limbs.size()) w |= k.limbs[limb + 1] << (64 - shift);
    const int v = static_cast<int>(w & ((std::uint64_t{1} << kWidth) - 1)) + carry;
    carry = (v + (1 << (kWidth - 1))) >> kWidth;
    d[i] = v - (carry << kWidth);
  }
  d[kCount] = carry;
  return d;
}

// candidates[index] (neutral when index is past the end), negated when negate
// is all ones, reading every candidate: the entry is kept by masks, the sign
// applied by a masked swap of y + x and y - x and a masked negation of 2d t
// (-(x, y) = (-x, y)). Neither index nor sign steers a branch or an address.
template <class Prepared>
Prepared select_negated(std::span<const Prepared> candidates, const Prepared& neutral, std::uint64_t index,
                        std::uint64_t negate) {
  // The scan runs on plain limbs held in one local array, so that it stays in
  // registers (or vectors) across the entries.
  constexpr std::size_t kCoords = std::tuple_size_v<decltype(coordinates(neutral))>;
  constexpr std::size_t kLimbs = Fr::kLimbs;
  std::array<std::uint64_t, kCoords * kLimbs> acc;
  for (std::size_t c = 0; c < kCoords; ++c)
    for (std::size_t l = 0; l < kLimbs; ++l) acc[c * kLimbs + l] = coordinates(neutral)[c]->montgomery().limbs[l];
  for (std::uint64_t i = 0; i < candidates.size(); ++i) {
    const std::uint64_t mask = eq_mask(i, index);
    const auto coords = coordinates(candidates[i]);
    for (std::size_t c = 0; c < kCoords; ++c)
      for (std::size_t l = 0; l < kLimbs; ++l) {
        std::uint64_t& w = acc[c * kLimbs + l];
        w ^= mask & (w ^ coords[c]->montgomery().limbs[l]);
      }
  }
  Prepared out = neutral;
  const auto out_coords = coordinates(out);
  for (std::size_t c = 0; c < kCoords; ++c) {
    fields::Repr256 r;
    for (std::size_t l = 0; l < kLimbs; ++l) r.limbs[l] = acc[c * kLimbs + l];
    *out_coords[c] = Fr::from_montgomery_unchecked(r);
  }
  const Fr y_plus_x = out.y_plus_x;
  cmov(out.y_plus_x, out.y_minus_x, negate);
  cmov(out.y_minus_x, y_plus_x, negate);
  out.t2d.conditional_negate(negate);
  return out;
}

// A signed digit as a table selection: the index |digit| - 1 into the
// multiples [1..N] P (magnitude 0 wraps to an index past the end, which
// selects the neutral element) and a mask, all ones for a negative digit.
// Branch-free in the digit.
struct DigitSelection {
  std::uint64_t index;
  std::uint64_t negate;
};
inline DigitSelection digit_selection(int digit) {
  const int sign = digit >> (8 * sizeof(int) - 1);  // -1 when negative, else 0
  const auto magnitude = static_cast<std::uint64_t>((digit ^ sign) - sign);
  return DigitSelection{magnitude - 1, static_cast<std::uint64_t>(static_cast<std::int64_t>(sign))};
}

// [digit] P from multiples[i] = [i + 1] P prepared, for |digit| <= N (the
// neutral element for 0), in constant time as select_negated.
template <class Prepared, std::size_t N>
Prepared select_multiple(const std::array<Prepared, N>& multiples, const Prepared& neutral, int digit) {
  const DigitSelection s = digit_selection(digit);
  return select_negated(std::span<const Prepared>(multiples), neutral, s.index, s.negate);
}

// acc + [scalar] P for the exponentiation table of P (see exp_table_mul).
Ext exp_table_accumulate(Ext acc, const ExpTable& table, const Scalar256& scalar);
// The same from the prepared form of the table.
Ext prepared_table_accumulate(Ext acc, const PreparedExpTable& table, const Scalar256& scalar);

}  // namespace kvolt::jubjub::detail
