// Fq6 = Fq2[v]/(v³ − ξ) with ξ = 1 + u: an element c0 + c1·v + c2·v².
#pragma once

#include <optional>

#include "bls12_381/fq2.hpp"

namespace kvolt::bls12_381 {

struct Fq6 {
  Fq2 c0;
  Fq2 c1;
  Fq2 c2;

  static Fq6 zero() { return Fq6{}; }
  static Fq6 one() { return Fq6{Fq2::one(), Fq2::zero(), Fq2::zero()}; }

  bool is_zero() const { return c0.is_zero() && c1.is_zero() && c2.is_zero(); }
  bool operator==(const Fq6& o) const { return c0 == o.c0 && c1 == o.c1 && c2 == o.c2; }

  Fq6& add_assign(const Fq6& o);
  Fq6& sub_assign(const Fq6& o);
  Fq6& double_in_place();
  Fq6& negate();
  // Karatsuba-style product, six Fq2 multiplications.
  Fq6& mul_assign(const Fq6& o);
  // Squaring (two multiplications and three squarings in Fq2).
  Fq6& square_in_place();
  // Multiplication by v: (c2·ξ, c0, c1).
  Fq6& mul_by_v();
  // Product with the sparse (0, b1, 0): three Fq2 multiplications.
  Fq6& mul_middle(const Fq2& b1);
  // Product with the sparse (b0, b1, 0): five Fq2 multiplications.
  Fq6& mul_low_pair(const Fq2& b0, const Fq2& b1);
  // q^power Frobenius map; any power (reduced mod 6 for the coefficient table).
  Fq6& frobenius_map(std::size_t power);

  Fq6 squared() const { Fq6 r = *this; r.square_in_place(); return r; }

  // Absent exactly for zero.
  std::optional<Fq6> inverse_vartime() const;

  // Named return values: returning the reference from a compound operation
  // copies a just-stored value, which stalls on store-to-load forwarding.
  friend Fq6 operator+(const Fq6& a, const Fq6& b) { Fq6 r = a; r.add_assign(b); return r; }
  friend Fq6 operator-(const Fq6& a, const Fq6& b) { Fq6 r = a; r.sub_assign(b); return r; }
  friend Fq6 operator*(const Fq6& a, const Fq6& b) { Fq6 r = a; r.mul_assign(b); return r; }
  friend Fq6 operator-(const Fq6& a) { Fq6 r = a; r.negate(); return r; }
  Fq6& operator+=(const Fq6& b) { return add_assign(b); }
  Fq6& operator-=(const Fq6& b) { return sub_assign(b); }
  Fq6& operator*=(const Fq6& b) { return mul_assign(b); }
};

// Frobenius coefficients of Fq6 in Montgomery form, i = 0..5:
// C1[i] = ξ^((q^i − 1)/3), C2[i] = ξ^((2·q^i − 2)/3).
extern const Fq2 kFq6FrobeniusC1[6];
extern const Fq2 kFq6FrobeniusC2[6];

}  // namespace kvolt::bls12_381
