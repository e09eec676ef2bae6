// Fq12 = Fq6[w]/(w² − v): an element c0 + c1·w; the pairing's target field.
// Its six Fq2 components are numbered 0..5 as c0.c0, c0.c1, c0.c2, c1.c0,
// c1.c1, c1.c2. Pairing values (the target group Gt, written
// multiplicatively) are compared with == and is_one().
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "bls12_381/fq6.hpp"

namespace kvolt::bls12_381 {

struct Fq12 {
  Fq6 c0;
  Fq6 c1;

  static Fq12 zero() { return Fq12{}; }
  static Fq12 one() { return Fq12{Fq6::one(), Fq6::zero()}; }

  bool is_zero() const { return c0.is_zero() && c1.is_zero(); }
  bool is_one() const { return *this == one(); }
  bool operator==(const Fq12& o) const { return c0 == o.c0 && c1 == o.c1; }

  Fq12& add_assign(const Fq12& o);
  Fq12& sub_assign(const Fq12& o);
  Fq12& double_in_place();
  Fq12& negate();
  // Three Fq6 multiplications: A = a0·b0, B = a1·b1,
  // c1 = (a0 + a1)(b0 + b1) − A − B, c0 = B·v + A.
  Fq12& mul_assign(const Fq12& o);
  // Two Fq6 multiplications (complex method).
  Fq12& square_in_place();
  // Conjugation (c0, −c1); equals the q^6 Frobenius map.
  Fq12& conjugate();
  // q^power Frobenius map; any power (reduced mod 12 for the coefficient table).
  Fq12& frobenius_map(std::size_t power);
  // Product with the sparse line element having d0 at component 0, d1 at 1
  // and d4 at 4 (all others zero): 13 Fq2 multiplications.
  Fq12& mul_line(const Fq2& d0, const Fq2& d1, const Fq2& d4);
  // Squaring in the cyclotomic subgroup (Granger and Scott, "Faster squaring
  // in the cyclotomic subgroup of sixth degree extensions"): 9 Fq2 squarings
  // instead of 2 Fq6 multiplications. Requires this to lie in the subgroup of
  // order q⁴ − q² + 1 (for instance any f^((q⁶ − 1)(q² + 1))); there the result
  // equals squared(), elsewhere it is meaningless.
  Fq12& cyclotomic_square();

  Fq12 squared() const { Fq12 r = *this; r.square_in_place(); return r; }
  Fq12 conjugated() const { Fq12 r = *this; r.conjugate(); return r; }

  // Absent exactly for zero.
  std::optional<Fq12> inverse_vartime() const;

  // Square-and-multiply from the most significant exponent bit (leading zero
  // bits skipped); exponent limbs least significant first.
  Fq12 pow(std::span<const std::uint64_t> exponent) const;

  // Named return values: returning the reference from a compound operation
  // copies a just-stored value, which stalls on store-to-load forwarding.
  friend Fq12 operator+(const Fq12& a, const Fq12& b) { Fq12 r = a; r.add_assign(b); return r; }
  friend Fq12 operator-(const Fq12& a, const Fq12& b) { Fq12 r = a; r.sub_assign(b); return r; }
  friend Fq12 operator*(const Fq12& a, const Fq12& b) { Fq12 r = a; r.mul_assign(b); return r; }
  friend Fq12 operator-(const Fq12& a) { Fq12 r = a; r.negate(); return r; }
  Fq12& operator+=(const Fq12& b) { return add_assign(b); }
  Fq12& operator-=(const Fq12& b) { return sub_assign(b); }
  Fq12& operator*=(const Fq12& b) { return mul_assign(b); }
};

// Frobenius coefficients of Fq12 in Montgomery form: C1[i] = ξ^((q^i − 1)/6),
// i = 0..11.
extern const Fq2 kFq12FrobeniusC1[12];

}  // namespace kvolt::bls12_381
