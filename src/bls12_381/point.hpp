// Affine and Jacobian points of a short Weierstrass curve y² = x³ + b, one
// template for G1 (coordinates in Fq) and G2 (coordinates in Fq2); the curve
// parameter types and the aliases G1Affine, G1Projective, G2Affine,
// G2Projective live in g1.hpp and g2.hpp. Members are defined in point.cpp and
// instantiated for those two curves only.
//
// Affine: (x, y) with a flag `infinity`; the neutral element is (0, 1) with
// the flag set and every other point has it clear.
// Jacobian ("projective"): (X, Y, Z) representing (X/Z², Y/Z³); Z = 0 is the
// neutral element, canonically (0, 1, 0).
//
// Nothing here is constant-time: the group law branches on neutral and equal
// inputs and scalar multiplication on the scalar's bits, including when the
// scalar is proof randomness.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "bls12_381/group_error.hpp"
#include "fields/fields.hpp"

namespace kvolt::bls12_381 {

template <class Curve>
struct JacobianPoint;

template <class Curve>
struct EdwardsAffine {
  using Base = typename Curve::Base;
  static constexpr std::size_t kCompressedBytes = Curve::kCompressedBytes;
  static constexpr std::size_t kUncompressedBytes = Curve::kUncompressedBytes;
  using Compressed = std::array<std::uint8_t, kCompressedBytes>;
  using Uncompressed = std::array<std::uint8_t, kUncompressedBytes>;

  Base x;
  Base y = Base::one();
  bool infinity = true;

  // The neutral element (0, 1, infinity).
  static EdwardsAffine zero() { return EdwardsAffine{}; }
  // The standard generator of the r-order subgroup.
  static EdwardsAffine generator();

  bool is_zero() const { return infinity; }
  // Equal as group elements (any two neutral elements are equal).
  bool operator==(const EdwardsAffine& o) const;

  // −P = (x, −y); the neutral element stays.
  EdwardsAffine negated() const;
  JacobianPoint<Curve> to_projective() const;

  // [k]P by a width-5 NAF of k (scalar_mul.hpp); on G2, for P in the
  // r-order subgroup, through the endomorphism ψ with a quarter of the
  // doublings.
  JacobianPoint<Curve> mul(const fields::Repr256& k) const;
  JacobianPoint<Curve> mul(const fields::Fr& k) const { return mul(k.to_canonical()); }

  // y² = x³ + b (the neutral element counts as on the curve).
  bool is_on_curve() const;
  // For a point on the curve: [r]P is neutral, r the Fr modulus (true for
  // the neutral element). Decided by an endomorphism test costing about a
  // quarter (G2) or a half (G1) of a multiplication; for a point off the
  // curve the answer means nothing.
  bool is_in_subgroup() const;

  // Uncompressed decoding without the curve and subgroup checks. Checks the
  // flags (UnexpectedCompressionMode, UnexpectedInformation) and that every
  // coordinate is below q (CoordinateDecodingError, components converted in
  // the order x.c0, x.c1, y.c0, y.c1). The result may lie off the curve.
  static EdwardsAffine decode_unchecked(std::span<const std::uint8_t, kUncompressedBytes> bytes);
  // decode_unchecked, then NotOnCurve unless on the curve, then NotInSubgroup
  // unless [r]P is neutral. The neutral element passes.
  static EdwardsAffine decode_checked(std::span<const std::uint8_t, kUncompressedBytes> bytes);

  // Compressed decoding (bit 7 set, else UnexpectedCompressionMode). The
  // neutral element must be exactly 0xc0 followed by zeros, else
  // UnexpectedInformation; a coordinate ≥ q gives CoordinateDecodingError; an
  // x with no point on the curve gives NotOnCurve. The unchecked form skips
  // the subgroup check; the checked form adds it (NotInSubgroup).
  static EdwardsAffine decode_compressed_unchecked(std::span<const std::uint8_t, kCompressedBytes> bytes);
  static EdwardsAffine decode_compressed_checked(std::span<const std::uint8_t, kCompressedBytes> bytes);

  // Compressed form: x (G2: x.c1 then x.c0), bit 7 set, bit 5 set when y is
  // the larger of y and −y; the neutral element is 0xc0 then zeros.
  Compressed encode_compressed() const;
  // Uncompressed form: x then y (G2: c1 before c0 in each); the neutral
  // element is 0x40 then zeros. Used when writing parameter files.
  Uncompressed encode_uncompressed() const;
};

template <class Curve>
struct JacobianPoint {
  using Base = typename Curve::Base;
  using Affine = EdwardsAffine<Curve>;

  Base x;
  Base y = Base::one();
  Base z;

  // The neutral element (0, 1, 0).
  static JacobianPoint zero() { return JacobianPoint{}; }

  bool is_zero() const { return z.is_zero(); }
  // Equal as group elements (compares X1·Z2² = X2·Z1² and Y1·Z2³ = Y2·Z1³).
  bool operator==(const JacobianPoint& o) const;

  // dbl-2009-l: 5 squarings + 2 multiplications; the neutral element stays.
  JacobianPoint& double_in_place();
  // add-2007-bl: 5 squarings + 11 multiplications; equal inputs are doubled,
  // P + (−P) gives Z = 0.
  JacobianPoint& add_assign(const JacobianPoint& o);
  // madd-2007-bl with an affine operand: 4 squarings + 7 multiplications; a
  // neutral left side gives (x2, y2, 1).
  JacobianPoint& add_mixed_assign(const Affine& o);
  JacobianPoint& negate();

  JacobianPoint doubled() const { JacobianPoint r = *this; return r.double_in_place(); }
  JacobianPoint add(const JacobianPoint& o) const { JacobianPoint r = *this; return r.add_assign(o); }
  JacobianPoint add_mixed(const Affine& o) const { JacobianPoint r = *this; return r.add_mixed_assign(o); }
  JacobianPoint negated() const { JacobianPoint r = *this; return r.negate(); }

  // [k]P by a width-5 NAF of k (scalar_mul.hpp); on G2, for P in the
  // r-order subgroup (tested on the Jacobian form), through ψ as mul does.
  JacobianPoint mul_projective(const fields::Repr256& k) const;
  JacobianPoint mul_projective(const fields::Fr& k) const { return mul_projective(k.to_canonical()); }

  // The neutral element maps to the affine neutral element; Z = 1 keeps the
  // coordinates as they are; otherwise (X/Z², Y/Z³).
  Affine to_affine() const;
  // to_affine of every point with one field inversion in total (Montgomery's
  // trick); results equal element-wise to_affine.
  static std::vector<Affine> batch_to_affine(std::span<const JacobianPoint> points);

  friend JacobianPoint operator+(JacobianPoint a, const JacobianPoint& b) { return a.add_assign(b); }
  friend JacobianPoint operator+(JacobianPoint a, const Affine& b) { return a.add_mixed_assign(b); }
  friend JacobianPoint operator-(JacobianPoint a) { return a.negate(); }
  JacobianPoint& operator+=(const JacobianPoint& b) { return add_assign(b); }
  JacobianPoint& operator+=(const Affine& b) { return add_mixed_assign(b); }
};

}  // namespace kvolt::bls12_381
