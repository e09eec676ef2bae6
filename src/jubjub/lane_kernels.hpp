// The batched point operations on 8 lanes, as templates over a backend of
// lane primitives (see fields/fr_lanes.hpp). The production backend (vector
// integer multiply-add, batch_ifma.cpp) and the tests' portable backend of
// plain arrays instantiate the same code.
//
// Constant time: the formulas and the work follow no lane value; a table
// entry is chosen per lane by reading every entry and keeping the wanted one
// under an equality mask, and a sign is applied by masks. The constant-time
// check runs these templates with the portable backend and the secrets
// marked undefined, so their control flow and addresses are checked there;
// the vector instantiation runs the same template code, and the vector
// instructions it maps the primitives to (multiply-add, add, shifts, compare
// into a mask, blend) take a fixed time whatever their operands.
//
// The formulas are those of the single routines (extended_formulas.hpp):
// results are the same group elements, in projective coordinates that may
// differ from the single routines' by a common factor.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "fields/fr_lanes.hpp"
#include "fields/sqrt.hpp"
#include "jubjub/lane_data.hpp"

namespace kvolt::jubjub::lanes {

template <class B>
using Fe = fields::lanes::FrLanes<B>;

template <class B>
struct Ext {
  Fe<B> x, y, t, z;
};

// (y + x, y - x, 2d t, 2z).
template <class B>
struct Cached {
  Fe<B> y_plus_x, y_minus_x, t2d, z2;
};

template <class B>
Fe<B> load(const LaneField& f) {
  return Fe<B>::load(f);
}

template <class B>
Ext<B> load(const LanePoint& p) {
  return Ext<B>{load<B>(p.x), load<B>(p.y), load<B>(p.t), load<B>(p.z)};
}

template <class B>
void store(const Ext<B>& p, LanePoint& out) {
  p.x.canonical().store(out.x);
  p.y.canonical().store(out.y);
  p.t.canonical().store(out.t);
  p.z.canonical().store(out.z);
}

template <class B>
typename B::V load_word(const LaneWord& w) {
  return B::load(w.data());
}

template <class B>
Cached<B> to_cached(const Ext<B>& p, const Fe<B>& d2) {
  return Cached<B>{p.y + p.x, p.y - p.x, p.t * d2, p.z.doubled()};
}

// add-2008-hwcd-3 with k = 2d; with kAffine the operand has z = 1 and its z2
// is not read (D = 2 z1). kWithT = false skips t3 for a sum only doubled next.
// p's and q's coordinates are below 2r; the bound of each intermediate (in
// units of r) is noted where sums are left unreduced.
template <bool kWithT, bool kAffine = false, class B>
[[gnu::always_inline]] inline Ext<B> add_cached(const Ext<B>& p, const Cached<B>& q) {
  using F = Fe<B>;
  const F a = F::lazy_difference(p.y, p.x) * q.y_minus_x;  // 4 * 2
  const F b = F::lazy_sum(p.y, p.x) * q.y_plus_x;          // 4 * 2
  const F c = p.t * q.t2d;
  const F d = kAffine ? p.z.doubled() : p.z * q.z2;
  const F e = F::lazy_difference(b, a);  // < 4
  const F f = F::lazy_difference(d, c);  // < 4
  const F g = F::lazy_sum(d, c);         // < 4
  const F h = F::lazy_sum(b, a);         // < 4
  Ext<B> r{e * f, g * h, F::zero(), f * g};
  if constexpr (kWithT) r.t = e * h;
  return r;
}

// dbl-2008-hwcd with a = -1 and E, F, G, H negated (t not read); bounds of
// unreduced intermediates in units of r for coordinates below 2r.
template <bool kWithT, class B>
[[gnu::always_inline]] inline Ext<B> double_ext(const Ext<B>& p) {
  using F = Fe<B>;
  const F a = p.x.squared();
  const F b = p.y.squared();
  const F zz = p.z.squared();
  const F c = F::lazy_sum(zz, zz);                                   // < 4
  const F h = F::lazy_sum(a, b);                                     // < 4
  const F e = F::lazy_difference(h, F::lazy_sum(p.x, p.y).squared());  // < 6, from 4 * 4
  const F g = F::lazy_difference(a, b);                              // < 4
  const F f = F::lazy_sum(c, g).below_4r();                          // < 4
  Ext<B> r{e * f, g * h, F::zero(), f * g};                          // 24, 16, 16
  if constexpr (kWithT) r.t = e * h;                                 // 24
  return r;
}

// The selected entry negated where the sign mask is set: y + x and y - x
// swapped, 2d t negated (-(x, y) = (-x, y)).
template <class B, class Prepared>
[[gnu::always_inline]] inline void apply_sign(Prepared& q, typename B::M negate) {
  const Fe<B> y_plus_x = q.y_plus_x;
  q.y_plus_x = Fe<B>::select(negate, q.y_minus_x, q.y_plus_x);
  q.y_minus_x = Fe<B>::select(negate, y_plus_x, q.y_minus_x);
  q.t2d = Fe<B>::select(negate, -q.t2d, q.t2d);
}

// The entry each lane's index names among count entries, every entry read:
// out starts as the neutral element (kept for an index past the end), and
// merge(mask, e, out) takes entry e into the lanes of the mask. Then the
// sign is applied.
template <class B, class Merge>
Cached<B> select_entry(std::size_t count, const LaneSelection& s, const Fe<B>& z2_neutral, Merge merge) {
  const typename B::V index = load_word<B>(s.index);
  const Fe<B> one = Fe<B>::one();
  Cached<B> out{one, one, Fe<B>::zero(), z2_neutral};
  for (std::size_t e = 0; e < count; ++e) merge(B::eq(index, B::broadcast(e)), e, out);
  apply_sign<B>(out, B::sign_mask(load_word<B>(s.negate)));
  return out;
}

// From a table of lane values (each lane its own points); neutral (1, 1, 0, 2).
template <class B, std::size_t N>
Cached<B> select_cached(const std::array<Cached<B>, N>& table, const LaneSelection& s) {
  return select_entry<B>(N, s, Fe<B>::one().doubled(), [&](typename B::M m, std::size_t e, Cached<B>& out) {
    out.y_plus_x = Fe<B>::select(m, table[e].y_plus_x, out.y_plus_x);
    out.y_minus_x = Fe<B>::select(m, table[e].y_minus_x, out.y_minus_x);
    out.t2d = Fe<B>::select(m, table[e].t2d, out.t2d);
    out.z2 = Fe<B>::select(m, table[e].z2, out.z2);
  });
}

// From a table shared by the lanes (affine entries: z2 is not read).
template <class B>
Cached<B> select_shared(std::span<const LanePrepared> table, const LaneSelection& s) {
  return select_entry<B>(table.size(), s, Fe<B>::zero(), [&](typename B::M m, std::size_t e, Cached<B>& out) {
    out.y_plus_x = Fe<B>::select(m, table[e].y_plus_x, out.y_plus_x);
    out.y_minus_x = Fe<B>::select(m, table[e].y_minus_x, out.y_minus_x);
    out.t2d = Fe<B>::select(m, table[e].t2d, out.t2d);
  });
}

// [k] p by signed 4-bit windows from the top, as Edwards::mul(const Fs&):
// table[i] = [i + 1] p, the top digit (0 or 1) as starting value, then per
// digit four doublings (t only on the last) and one addition (t only on the
// final one).
template <class B>
void mul(const LaneConstants& c, const LanePoint& point, const MulDigits& digits, LanePoint& out) {
  const Fe<B> d2 = Fe<B>::broadcast(c.d2);
  const Ext<B> p = load<B>(point);
  std::array<Cached<B>, 8> table;
  {
    std::array<Ext<B>, 8> multiples;
    multiples[0] = p;
    table[0] = to_cached(p, d2);
    for (std::size_t i = 1; i < multiples.size(); ++i) {
      multiples[i] = (i % 2 == 1) ? double_ext<true>(multiples[i / 2]) : add_cached<true>(multiples[i - 1], table[0]);
      table[i] = to_cached(multiples[i], d2);
    }
  }
  const Cached<B> top = select_cached(table, digits[kMulDigits - 1]);
  Ext<B> acc{top.y_plus_x - top.y_minus_x, top.y_plus_x + top.y_minus_x, Fe<B>::zero(), top.z2};
  for (std::size_t i = kMulDigits - 1; i-- > 0;) {
    acc = double_ext<false>(acc);
    acc = double_ext<false>(acc);
    acc = double_ext<false>(acc);
    acc = double_ext<true>(acc);
    const Cached<B> q = select_cached(table, digits[i]);
    acc = i > 0 ? add_cached<false>(acc, q) : add_cached<true>(acc, q);
  }
  store(acc, out);
}

// The neutral element plus one selected entry per step (the Pedersen hash's
// chunk tables, the fixed-base windows): no doublings.
template <class B>
void table_sum(std::span<const TableStep> steps, LanePoint& out) {
  Ext<B> acc{Fe<B>::zero(), Fe<B>::one(), Fe<B>::zero(), Fe<B>::one()};
  for (const TableStep& step : steps) acc = add_cached<true, true>(acc, select_shared<B>(step.table, step.selection));
  store(acc, out);
}

// The digit steps of the square root (fields::sqrt_detail::root_from_digits)
// in lanes: each lane's digit in its word, the tables read by scanning.
template <class B>
struct SqrtDigitLanes {
  using Digit = typename B::V;
  const LaneConstants& c;

  Fe<B> inv(std::size_t k, Digit digit) const {
    Fe<B> e = Fe<B>::zero();
    for (std::size_t m = 0; m < kSqrtDigitValues; ++m)
      e = Fe<B>::select(B::eq(digit, B::broadcast(m)), c.sqrt_inv[k][m], e);
    return e;
  }
  Digit digit_of(const Fe<B>& y) const {
    const Digit key = y.canonical().l[0];
    Digit digit = B::zero();
    for (std::uint64_t m = 0; m < kSqrtDigitValues; ++m)
      digit = B::blend_broadcast(B::eq(key, B::broadcast(c.sqrt_top_keys[m])), m, digit);
    return digit;
  }
  static Digit half(Digit lo, Digit hi) {
    return B::add(B::template srli<1>(lo), B::template slli<kSqrtDigitBits - 1>(B::and_(hi, B::broadcast(1))));
  }
  static Digit zero() { return B::zero(); }
  static Fe<B> unless_all_zero(const Digit (&digits)[kSqrtDigits], const Fe<B>& a, const Fe<B>& b) {
    Digit sum = B::zero();
    for (const Digit d : digits) sum = B::add(sum, d);
    return Fe<B>::select(B::eq(sum, B::zero()), b, a);
  }
};

// The lane part of group_hash_ct: x from sqrt_ratio_ct(y^2 - 1, d y^2 + 1)
// with the parity the sign asks for, then [8](x, y), whether the ratio is a
// square and whether the product is neutral. The square root is
// fields::sqrt_ratio_ct's: the same power chains and digit steps (generic
// routines), each digit found by comparing with all 16 keys and each table
// entry read by a scan.
template <class B>
void group_hash(const LaneConstants& c, const GroupHashLanes& in, GroupHashResult& out) {
  using V = typename B::V;
  using M = typename B::M;
  const Fe<B> one = Fe<B>::one();
  const Fe<B> y = load<B>(in.y);
  const Fe<B> y2 = y.squared();
  const Fe<B> u = y2 - one;
  const Fe<B> v = Fe<B>::broadcast(c.d) * y2 + one;
  const auto [x0, b] = fields::sqrt_detail::ratio_powers(u, v);
  V digit[kSqrtDigits];
  const Fe<B> root =
      fields::sqrt_detail::root_from_digits<kSqrtDigits, kSqrtDigitBits>(SqrtDigitLanes<B>{c}, x0, b, digit);
  const V one_word = B::broadcast(1);
  const M is_square = B::or_mask(B::eq(B::and_(digit[0], one_word), B::zero()), u.zero_mask());
  // The root of the parity the sign bit asks for (x = 0 serves either sign):
  // the low bit of the canonical integer, x_lane * 1/R.
  Fe<B> plain_one = Fe<B>::zero();
  plain_one.l[0] = B::broadcast(1);
  const V low = B::and_(((root * plain_one).canonical()).l[0], one_word);
  const M flip = B::eq(B::add(low, load_word<B>(in.sign)), one_word);
  const Fe<B> x = Fe<B>::select(flip, -root, root);
  Ext<B> q{x, y, x * y, one};
  q = double_ext<true>(double_ext<false>(double_ext<false>(q)));
  store(q, out.point);
  B::store(out.is_square.data(), B::word_from_mask(is_square));
  B::store(out.neutral.data(), B::word_from_mask(B::and_mask(q.x.zero_mask(), Fe<B>::equal_mask(q.y, q.z))));
}

template <class B>
constexpr LaneKernels kernels(std::size_t min_inputs) {
  return LaneKernels{&mul<B>, &table_sum<B>, &group_hash<B>, min_inputs};
}

}  // namespace kvolt::jubjub::lanes
