// Fr arithmetic on 8 independent elements side by side (vector lanes), for
// the batched point operations of the Jubjub layer.
//
// Each element is 5 limbs of 52 bits, in Montgomery form with R = 2^260: the
// lanes hold x*2^260 mod r for the element x. Multiplication is the
// word-by-word Montgomery reduction over 52-bit digits, built from the
// 52x52-bit multiply-accumulate halves (lo and hi) that vector units with
// integer fused multiply-add offer. Since 4r < 2^260, a product of inputs
// below 4r is below r*(16r/R + 1) < 2r without a final subtraction, so values
// are kept below 2r between operations (lazy reduction) and brought below r
// only where they are compared or leave the lanes. Every limb handed to a
// multiplication is below 2^52 (the multiply-accumulate reads 52 bits).
//
// The arithmetic is a template over a backend B of lane primitives:
//   using V = ...;                      8 lanes of 64 bits
//   V zero(); V broadcast(uint64_t); V load(const uint64_t*); void store(uint64_t*, V);
//   V add(V, V); V sub(V, V); V and_(V, V);
//   template <int k> V srli(V);         logical shift right
//   template <int k> V srai(V);         arithmetic shift right
//   template <int k> V slli(V);         shift left
//   V madd52lo(V acc, V a, V b);        acc + low 52 bits of a[51:0]*b[51:0]
//   V madd52hi(V acc, V a, V b);        acc + high 52 bits of that product
//   using M = ...;                      a mask: one bit per lane
//   M eq(V, V);                         set where equal
//   M sign_mask(V);                     set where the top bit is set
//   M and_mask(M, M); M or_mask(M, M);
//   V word_from_mask(M);                all ones where set, else zero
//   V blend(M, V a, V b);               a where set, b elsewhere
//   V blend_broadcast(M, uint64_t x, V b);  x where set, b elsewhere
// Every operation takes the same steps for every lane value: no branch, and
// no address follows the data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "fields/params.hpp"

namespace kvolt::fields::lanes {

inline constexpr std::size_t kLanes = 8;
inline constexpr std::size_t kLimbs = 5;
inline constexpr unsigned kLimbBits = 52;
inline constexpr std::uint64_t kLimbMask = (std::uint64_t{1} << kLimbBits) - 1;

// One element in 52-bit limbs, least significant first.
using Limbs52 = std::array<std::uint64_t, kLimbs>;

// The 52-bit limbs of a 256-bit integer (260 bits hold it).
constexpr Limbs52 to_limbs52(const Repr256& x) {
  Limbs52 out{};
  for (std::size_t i = 0; i < kLimbs; ++i) {
    const std::size_t bit = kLimbBits * i, word = bit / 64, shift = bit % 64;
    std::uint64_t v = x.limbs[word] >> shift;
    if (shift + kLimbBits > 64 && word + 1 < 4) v |= x.limbs[word + 1] << (64 - shift);
    out[i] = v & kLimbMask;
  }
  return out;
}

// The integer of limbs below 2^52 whose value is below 2^256.
constexpr Repr256 from_limbs52(const Limbs52& l) {
  Repr256 out{};
  for (std::size_t i = 0; i < kLimbs; ++i) {
    const std::size_t bit = kLimbBits * i, word = bit / 64, shift = bit % 64;
    out.limbs[word] |= l[i] << shift;
    if (shift + kLimbBits > 64 && word + 1 < 4) out.limbs[word + 1] |= l[i] >> (64 - shift);
  }
  return out;
}

inline constexpr Limbs52 kModulus = to_limbs52(FrParams::kModulus);
inline constexpr Limbs52 kTwiceModulus = [] {
  Repr256 m = FrParams::kModulus;
  m.add_nocarry(FrParams::kModulus);
  return to_limbs52(m);
}();
// 4r exceeds 2^256: doubled in 52-bit limbs.
inline constexpr Limbs52 kFourTimesModulus = [] {
  Limbs52 m = kTwiceModulus;
  std::uint64_t carry = 0;
  for (auto& limb : m) {
    const std::uint64_t v = 2 * limb + carry;
    limb = v & kLimbMask;
    carry = v >> kLimbBits;
  }
  return m;
}();
// -r^-1 mod 2^52: the low bits of the 64-bit Montgomery constant.
inline constexpr std::uint64_t kInv52 = FrParams::kInv & kLimbMask;
// R mod r for R = 2^260, the lane form of one: 2^256 mod r (the 64-bit
// Montgomery constant) times 16, reduced.
inline constexpr Limbs52 kOne = [] {
  Repr256 x = FrParams::kR;
  for (int i = 0; i < 4; ++i) {
    x.add_nocarry(x);
    if (!(x < FrParams::kModulus)) x.sub_noborrow(FrParams::kModulus);
  }
  return to_limbs52(x);
}();

template <class B>
class FrLanes {
 public:
  using V = typename B::V;
  using M = typename B::M;
  using Params = FrParams;
  static constexpr unsigned kTwoAdicity = FrParams::kTwoAdicity;

  V l[kLimbs];  // a plain array: vector types lose their attributes as template arguments

  static FrLanes broadcast(const Limbs52& c) {
    FrLanes out;
    for (std::size_t i = 0; i < kLimbs; ++i) out.l[i] = B::broadcast(c[i]);
    return out;
  }
  static FrLanes zero() {
    FrLanes out;
    for (auto& v : out.l) v = B::zero();
    return out;
  }
  static FrLanes one() { return broadcast(kOne); }

  // limbs[i][lane]: limb i of every lane.
  static FrLanes load(const std::array<std::array<std::uint64_t, kLanes>, kLimbs>& limbs) {
    FrLanes out;
    for (std::size_t i = 0; i < kLimbs; ++i) out.l[i] = B::load(limbs[i].data());
    return out;
  }
  void store(std::array<std::array<std::uint64_t, kLanes>, kLimbs>& limbs) const {
    for (std::size_t i = 0; i < kLimbs; ++i) B::store(limbs[i].data(), l[i]);
  }

  friend FrLanes operator*(const FrLanes& a, const FrLanes& b) { return mul(a, b); }
  friend FrLanes operator+(const FrLanes& a, const FrLanes& b) { return reduce_twice(add_limbs(a, b)); }
  friend FrLanes operator-(const FrLanes& a, const FrLanes& b) { return reduce_twice(sub_limbs(a, b)); }
  friend FrLanes operator-(const FrLanes& a) { return zero() - a; }
  // Sums and differences left unreduced (limbs below 2^52, value not below
  // 2r), for operands of multiplications. A product of inputs below k_a r and
  // k_b r is below 2r whenever k_a k_b <= 35, since r 2^260 > 35 r^2; the
  // callers keep to that. lazy_sum(a, b) = a + b; lazy_difference(a, b) =
  // a + 2r - b for b below 2r (so below a + 2r); both for results below 8r.
  static FrLanes lazy_sum(const FrLanes& a, const FrLanes& b) { return add_limbs(a, b); }
  static FrLanes lazy_difference(const FrLanes& a, const FrLanes& b) { return sub_limbs(a, b); }
  // lazy_difference_4r(a, b) = a + 4r - b for b below 4r (so below a + 4r),
  // left unreduced likewise, for results below 2^260.
  static FrLanes lazy_difference_4r(const FrLanes& a, const FrLanes& b) { return sub_limbs(a, b, kFourTimesModulus); }
  // The same element below 4r, for a value below 8r.
  FrLanes below_4r() const { return subtract_if_not_below(*this, kFourTimesModulus); }
  // The same element below 2r, for a value below 4r.
  FrLanes below_2r() const { return reduce_twice(*this); }

  FrLanes squared() const { return square(*this); }
  FrLanes doubled() const { return *this + *this; }
  void square_in_place() { *this = square(*this); }
  void mul_assign(const FrLanes& b) { *this = mul(*this, b); }

  // a in the lanes the mask has, b in the others.
  static FrLanes select(M mask, const FrLanes& a, const FrLanes& b) {
    FrLanes out;
    for (std::size_t i = 0; i < kLimbs; ++i) out.l[i] = B::blend(mask, a.l[i], b.l[i]);
    return out;
  }
  // The constant c in the lanes the mask has, b in the others.
  static FrLanes select(M mask, const Limbs52& c, const FrLanes& b) {
    FrLanes out;
    for (std::size_t i = 0; i < kLimbs; ++i) out.l[i] = B::blend_broadcast(mask, c[i], b.l[i]);
    return out;
  }

  // The same element below r (the unique stored form).
  FrLanes canonical() const { return subtract_if_not_below(*this, kModulus); }

  // The lanes where the elements are equal.
  static M equal_mask(const FrLanes& a, const FrLanes& b) {
    const FrLanes ca = a.canonical(), cb = b.canonical();
    M m = B::eq(ca.l[0], cb.l[0]);
    for (std::size_t i = 1; i < kLimbs; ++i) m = B::and_mask(m, B::eq(ca.l[i], cb.l[i]));
    return m;
  }
  M zero_mask() const { return equal_mask(*this, zero()); }

 private:
  // Montgomery product a*b/2^260 mod r, below 2r for inputs below 4r: per
  // digit b_i, T += a*b_i, m = T_0 * kInv52 mod 2^52, T += m*r, T /= 2^52.
  // The high halves of a digit product go one limb up; T_0's bits above 52
  // carry into T_1 before the shift. A limb gathers at most four 52-bit
  // halves per round plus carries, far below 2^64.
  static FrLanes mul(const FrLanes& a, const FrLanes& b) {
    const V zero = B::zero();
    const V inv = B::broadcast(kInv52);
    V t[kLimbs + 1];
    for (auto& v : t) v = zero;
#pragma GCC unroll 5
    for (std::size_t i = 0; i < kLimbs; ++i) {
      const V bi = b.l[i];
#pragma GCC unroll 5
      for (std::size_t j = 0; j < kLimbs; ++j) t[j] = B::madd52lo(t[j], a.l[j], bi);
      const V m = B::madd52lo(zero, t[0], inv);
#pragma GCC unroll 5
      for (std::size_t j = 0; j < kLimbs; ++j) t[j] = B::madd52lo(t[j], m, B::broadcast(kModulus[j]));
#pragma GCC unroll 5
      for (std::size_t j = 0; j < kLimbs; ++j) {
        t[j + 1] = B::madd52hi(t[j + 1], a.l[j], bi);
        t[j + 1] = B::madd52hi(t[j + 1], m, B::broadcast(kModulus[j]));
      }
      t[1] = B::add(t[1], B::template srli<kLimbBits>(t[0]));
#pragma GCC unroll 5
      for (std::size_t j = 0; j < kLimbs; ++j) t[j] = t[j + 1];
      t[kLimbs] = zero;
    }
    FrLanes out;
    carry(t, out);
    return out;
  }

  // a^2/2^260 mod r with the bounds of mul: the 10-column product first,
  // each cross product a_i a_j (i < j) taken once and the columns doubled,
  // then the squares a_i^2 added (30 multiply-adds instead of 50); then the
  // same Montgomery reduction digit by digit over the low five columns.
  static FrLanes square(const FrLanes& a) {
    const V zero = B::zero();
    V t[2 * kLimbs];
    for (auto& v : t) v = zero;
#pragma GCC unroll 5
    for (std::size_t i = 0; i < kLimbs; ++i)
#pragma GCC unroll 5
      for (std::size_t j = i + 1; j < kLimbs; ++j) {
        t[i + j] = B::madd52lo(t[i + j], a.l[i], a.l[j]);
        t[i + j + 1] = B::madd52hi(t[i + j + 1], a.l[i], a.l[j]);
      }
#pragma GCC unroll 10
    for (std::size_t k = 0; k < 2 * kLimbs; ++k) t[k] = B::add(t[k], t[k]);
#pragma GCC unroll 5
    for (std::size_t i = 0; i < kLimbs; ++i) {
      t[2 * i] = B::madd52lo(t[2 * i], a.l[i], a.l[i]);
      t[2 * i + 1] = B::madd52hi(t[2 * i + 1], a.l[i], a.l[i]);
    }
    const V inv = B::broadcast(kInv52);
#pragma GCC unroll 5
    for (std::size_t i = 0; i < kLimbs; ++i) {
      const V m = B::madd52lo(zero, t[i], inv);
#pragma GCC unroll 5
      for (std::size_t j = 0; j < kLimbs; ++j) {
        t[i + j] = B::madd52lo(t[i + j], m, B::broadcast(kModulus[j]));
        t[i + j + 1] = B::madd52hi(t[i + j + 1], m, B::broadcast(kModulus[j]));
      }
      t[i + 1] = B::add(t[i + 1], B::template srli<kLimbBits>(t[i]));
    }
    FrLanes out;
    carry(t + kLimbs, out);
    return out;
  }

  // out = the limbs of sum_j v_j 2^(52 j) for signed v_j (|v_j| < 2^62),
  // each carry going one limb up; returns the last carry (-1 where the sum
  // is negative, 0 where it is in range).
  static V carry(const V* v, FrLanes& out) {
    V c = B::zero();
#pragma GCC unroll 5
    for (std::size_t j = 0; j < kLimbs; ++j) {
      const V w = B::add(v[j], c);
      out.l[j] = B::and_(w, B::broadcast(kLimbMask));
      c = B::template srai<kLimbBits>(w);
    }
    return c;
  }

  // a + b (below 2^260).
  static FrLanes add_limbs(const FrLanes& a, const FrLanes& b) {
    V v[kLimbs];
    for (std::size_t j = 0; j < kLimbs; ++j) v[j] = B::add(a.l[j], b.l[j]);
    FrLanes out;
    carry(v, out);
    return out;
  }

  // a + m - b (m = 2r unless given): positive for b below m.
  static FrLanes sub_limbs(const FrLanes& a, const FrLanes& b, const Limbs52& m = kTwiceModulus) {
    V v[kLimbs];
    for (std::size_t j = 0; j < kLimbs; ++j) v[j] = B::sub(B::add(a.l[j], B::broadcast(m[j])), b.l[j]);
    FrLanes out;
    carry(v, out);
    return out;
  }

  // a - m where that does not borrow, else a.
  static FrLanes subtract_if_not_below(const FrLanes& a, const Limbs52& m) {
    V v[kLimbs];
    for (std::size_t j = 0; j < kLimbs; ++j) v[j] = B::sub(a.l[j], B::broadcast(m[j]));
    FrLanes d;
    const V borrow = carry(v, d);
    return select(B::sign_mask(borrow), a, d);
  }
  static FrLanes reduce_twice(const FrLanes& a) { return subtract_if_not_below(a, kTwiceModulus); }
};

}  // namespace kvolt::fields::lanes
