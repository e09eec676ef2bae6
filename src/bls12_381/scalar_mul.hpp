// Scalar multiplication of G1 and G2 points by width-5 NAFs (internal to the
// layer; point.cpp's mul and mul_projective use it).
//
// A width-w NAF writes k as Σ d_i·2^i with every nonzero digit odd, below
// 2^(w−1) in magnitude and followed by at least w − 1 zeros, so a 255-bit k
// costs 255 doublings and about 255/(w + 1) additions of a precomputed odd
// multiple ±P, ±3P, ..., ±15P (against 128 additions for plain
// double-and-add). Several scalars over several bases share one chain of
// doublings (interleaving), which G2's multiplication by the endomorphism ψ
// uses: [k]P = Σ [k_i]((−ψ)^i P) for the base-|x| digits k_i of k.
//
// Variable-time in the scalar, as the group law already is.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "bls12_381/point.hpp"

namespace kvolt::bls12_381::scalar_mul {

inline constexpr unsigned kWindow = 5;
inline constexpr std::size_t kOddMultiples = std::size_t{1} << (kWindow - 2);  // P, 3P, ..., 15P

// Digits least significant first; a 256-bit k has at most 257.
struct Naf {
  std::array<std::int8_t, 257> digit{};
  std::size_t length = 0;
};

// The width-5 NAF of k. k is widened by a limb so that adding |d| to it
// never overflows, whatever its top bits.
template <std::size_t N>
Naf width_naf(const fields::Repr<N>& scalar) {
  static_assert(64 * N < 257, "a digit per bit and one more");
  constexpr std::int64_t kWidth = std::int64_t{1} << kWindow;
  fields::Repr<N + 1> k;
  std::copy(scalar.limbs.begin(), scalar.limbs.end(), k.limbs.begin());
  Naf naf;
  while (!k.is_zero()) {
    std::int64_t d = 0;
    if (k.is_odd()) {
      d = static_cast<std::int64_t>(k.limbs[0] & (kWidth - 1));
      if (d >= kWidth / 2) d -= kWidth;
      // k − d, after which k ≡ 0 mod 2^w.
      if (d > 0)
        k.sub_noborrow(fields::Repr<N + 1>::from_u64(static_cast<std::uint64_t>(d)));
      else
        k.add_nocarry(fields::Repr<N + 1>::from_u64(static_cast<std::uint64_t>(-d)));
    }
    naf.digit[naf.length++] = static_cast<std::int8_t>(d);
    k.div2();
  }
  return naf;
}

template <class Curve>
using OddMultiples = std::array<JacobianPoint<Curve>, kOddMultiples>;

// P, 3P, 5P, ..., 15P.
template <class Curve>
OddMultiples<Curve> odd_multiples(const JacobianPoint<Curve>& p) {
  OddMultiples<Curve> t;
  t[0] = p;
  const JacobianPoint<Curve> twice = p.doubled();
  for (std::size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1].add(twice);
  return t;
}

// Σ [k_m] base_m for the NAFs of the k_m and the odd multiples of the base_m.
template <class Curve, std::size_t M>
JacobianPoint<Curve> interleaved_sum(const std::array<OddMultiples<Curve>, M>& tables, const std::array<Naf, M>& nafs) {
  std::size_t length = 0;
  for (const Naf& n : nafs) length = std::max(length, n.length);
  JacobianPoint<Curve> acc = JacobianPoint<Curve>::zero();
  for (std::size_t i = length; i-- > 0;) {
    acc.double_in_place();
    for (std::size_t m = 0; m < M; ++m) {
      const int d = nafs[m].digit[i];
      if (d > 0) acc.add_assign(tables[m][static_cast<std::size_t>(d / 2)]);
      if (d < 0) acc.add_assign(tables[m][static_cast<std::size_t>(-d / 2)].negated());
    }
  }
  return acc;
}

// [k]P for any point P of the curve.
template <class Curve>
JacobianPoint<Curve> single(const JacobianPoint<Curve>& p, const fields::Repr256& k) {
  return interleaved_sum<Curve, 1>({odd_multiples(p)}, {width_naf(k)});
}

}  // namespace kvolt::bls12_381::scalar_mul
