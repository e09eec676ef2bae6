// Fq2 = Fq[u]/(u² + 1): the coordinate field of G2 and the base of the
// pairing's field tower. An element c0 + c1·u is stored as the pair (c0, c1),
// both Fq elements in Montgomery form (fully reduced), so equality is limb
// equality. Plain copyable value; no operation allocates.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <span>

#include "fields/fields.hpp"

namespace kvolt::bls12_381 {

using fields::Fq;

struct Fq2 {
  Fq c0;
  Fq c1;

  static Fq2 zero() { return Fq2{}; }
  static Fq2 one() { return Fq2{Fq::one(), Fq::zero()}; }

  bool is_zero() const { return c0.is_zero() && c1.is_zero(); }
  bool operator==(const Fq2& o) const { return c0 == o.c0 && c1 == o.c1; }

  // add, sub, double, negate: component-wise.
  Fq2& add_assign(const Fq2& o);
  Fq2& sub_assign(const Fq2& o);
  Fq2& double_in_place();
  Fq2& negate();
  // Karatsuba product, three Fq products and two reductions:
  //   t0 = a0·b0, t1 = a1·b1, c0 = t0 − t1, c1 = (a0 + a1)(b0 + b1) − t0 − t1.
  Fq2& mul_assign(const Fq2& o);
  // Complex squaring, two Fq multiplications:
  //   c0 = (a0 − a1)(a0 + a1), c1 = 2·a0·a1.
  Fq2& square_in_place();
  // Multiplication by the non-residue ξ = 1 + u: (a0 − a1, a0 + a1).
  Fq2& mul_by_nonresidue();
  // Conjugation (a0, −a1), which is the q-power Frobenius map.
  Fq2& conjugate();
  // q^power Frobenius map: identity for even powers, conjugation for odd.
  Fq2& frobenius_map(std::size_t power);
  // Multiplies both components by an Fq element.
  Fq2& mul_by_fq(const Fq& s);

  // Results are built in the returned object itself (see Fp's operators: a
  // copy of a just-stored element stalls on store-to-load forwarding).
  Fq2 squared() const { Fq2 r = *this; r.square_in_place(); return r; }
  Fq2 doubled() const { return Fq2{c0.doubled(), c1.doubled()}; }

  // Inverse via the norm n = a0² + a1²: (a0/n, −a1/n). Absent exactly for zero.
  std::optional<Fq2> inverse_vartime() const;

  // Square-and-multiply from the most significant exponent bit; exponent
  // limbs least significant first.
  Fq2 pow(std::span<const std::uint64_t> exponent) const;

  // A square root when one exists (for q ≡ 3 mod 4, by Adj and
  // Rodríguez-Henríquez, Algorithm 9); absent for non-squares. Which of the
  // two roots comes back is unspecified; callers choose by compare_canonical.
  std::optional<Fq2> sqrt() const;

  friend Fq2 operator+(const Fq2& a, const Fq2& b) { return Fq2{a.c0 + b.c0, a.c1 + b.c1}; }
  friend Fq2 operator-(const Fq2& a, const Fq2& b) { return Fq2{a.c0 - b.c0, a.c1 - b.c1}; }
  friend Fq2 operator*(const Fq2& a, const Fq2& b) { Fq2 r = a; r.mul_assign(b); return r; }
  friend Fq2 operator-(const Fq2& a) { return Fq2{-a.c0, -a.c1}; }
  Fq2& operator+=(const Fq2& b) { return add_assign(b); }
  Fq2& operator-=(const Fq2& b) { return sub_assign(b); }
  Fq2& operator*=(const Fq2& b) { return mul_assign(b); }
};

// The small operations are inline: the tower and the group law call them
// millions of times per proof.
inline Fq2& Fq2::add_assign(const Fq2& o) {
  c0.add_assign(o.c0);
  c1.add_assign(o.c1);
  return *this;
}

inline Fq2& Fq2::sub_assign(const Fq2& o) {
  c0.sub_assign(o.c0);
  c1.sub_assign(o.c1);
  return *this;
}

inline Fq2& Fq2::double_in_place() {
  c0.double_in_place();
  c1.double_in_place();
  return *this;
}

inline Fq2& Fq2::negate() {
  c0.negate();
  c1.negate();
  return *this;
}

// Lazy reduction: the three products stay double-width and unreduced, the
// combinations are taken there and only the two results are reduced. Bounds
// (p < 2^381, R = 2^384): the unreduced sums are below 2p, their product
// below 4p²; c1's value a0·b1 + a1·b0 is below 2p² and c0's a0·b0 − a1·b1,
// plus p·R when negative, is below p·R, as the reduction requires.
inline Fq2& Fq2::mul_assign(const Fq2& o) {
  using fields::FqParams;
  const auto& a0 = c0.montgomery().limbs;
  const auto& a1 = c1.montgomery().limbs;
  const auto& b0 = o.c0.montgomery().limbs;
  const auto& b1 = o.c1.montgomery().limbs;
  fields::Wide<FqParams> t0, t1, s;
  fields::mul_wide<FqParams>(t0, a0, b0);  // a0·b0
  fields::mul_wide<FqParams>(t1, a1, b1);  // a1·b1
  fields::mul_wide<FqParams>(s, fields::add_unreduced<FqParams>(a0, a1), fields::add_unreduced<FqParams>(b0, b1));
  fields::sub_wide<FqParams>(s, t0);       // (a0 + a1)(b0 + b1) − a0·b0 − a1·b1
  fields::sub_wide<FqParams>(s, t1);
  fields::sub_wide_mod<FqParams>(t0, t1);  // a0·b0 − a1·b1
  c0.assign_reduced(t0);
  c1.assign_reduced(s);
  return *this;
}

inline Fq2& Fq2::square_in_place() {
  const Fq d = c0 - c1;
  const Fq t = c0 * c1;  // a0·a1
  c0.add_assign(c1);
  c0.mul_assign(d);      // (a0 + a1)(a0 − a1) = a0² − a1²
  c1 = t;
  c1.double_in_place();
  return *this;
}

inline Fq2& Fq2::mul_by_nonresidue() {
  Fq t = c0;
  c0.sub_assign(c1);  // a0 − a1
  c1.add_assign(t);   // a0 + a1
  return *this;
}

inline Fq2& Fq2::conjugate() {
  c1.negate();
  return *this;
}

inline Fq2& Fq2::frobenius_map(std::size_t power) {
  if (power % 2 == 1) conjugate();
  return *this;
}

inline Fq2& Fq2::mul_by_fq(const Fq& s) {
  c0.mul_assign(s);
  c1.mul_assign(s);
  return *this;
}

// Ordering of Fq elements by their canonical integers.
std::strong_ordering compare_canonical(const Fq& a, const Fq& b);
// Ordering of Fq2 elements used by point compression: c1 first, then c0,
// each by canonical integer.
std::strong_ordering compare_canonical(const Fq2& a, const Fq2& b);

// A square root of an Fq element (a^((q+1)/4), valid since q ≡ 3 mod 4);
// absent for non-squares.
std::optional<Fq> sqrt_fq(const Fq& a);

}  // namespace kvolt::bls12_381
