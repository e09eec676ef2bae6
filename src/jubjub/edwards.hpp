// Jubjub points in twisted Edwards form, -x^2 + y^2 = 1 + d*x^2*y^2 over Fr
// (a = -1), held in extended coordinates (x, y, t, z): the affine point is
// (x/z, y/z) and t*z = x*y. z is never zero for any point built here.
//
// Whether a point is known to lie in the prime-order subgroup (order s, the Fs
// modulus; the full group has order 8*s) is part of its type:
//   EdwardsPoint     — order unknown (e.g. decoded from bytes);
//   PrimeOrderPoint  — in the subgroup: generators, points derived from them by
//                      the group law, results of clear_cofactor and of a passed
//                      check_prime_order.
// A PrimeOrderPoint converts implicitly to an EdwardsPoint; the other way only
// through clear_cofactor / check_prime_order (or the *_unchecked escape hatch).
// Protocol structures hold PrimeOrderPoints only.
//
// Encoding (32 bytes, the only byte form of a Jubjub point): canonical affine y,
// 256-bit little-endian, with bit 255 set exactly when the canonical affine x is
// odd (r < 2^255 leaves that bit free).
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>

#include "fields/fields.hpp"
#include "util/bytes.hpp"
#include "util/error.hpp"

namespace kvolt::jubjub {

using fields::Fr;
using fields::Fs;
using Scalar256 = fields::Repr256;  // a plain 256-bit integer used as a multiplier

// An affine Edwards point (x, y); Montgomery points have a type of their own.
struct EdwardsAffine {
  Fr x;
  Fr y;
  bool operator==(const EdwardsAffine&) const = default;
};

// The 32-byte encoding of an affine point: canonical y, with the low bit of x
// in bit 255. Constant-time in the coordinates.
std::array<std::uint8_t, 32> encode(const EdwardsAffine& a);

// Texts of the two decoding failures.
inline constexpr const char* kYNotInField = "y is not in field";
inline constexpr const char* kNotOnCurve = "not on curve";

// Invalid-input error of point decoding; what() is exactly kYNotInField or
// kNotOnCurve.
class PointDecodeError : public WalletError {
 public:
  enum class Kind { YNotInField, NotOnCurve };
  explicit PointDecodeError(Kind kind)
      : WalletError(kind == Kind::YNotInField ? kYNotInField : kNotOnCurve), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// Order tags (type-level, never a run-time flag).
struct UnknownOrder {};
struct PrimeOrder {};

template <class Order>
class Edwards;

using EdwardsPoint = Edwards<UnknownOrder>;
using PrimeOrderPoint = Edwards<PrimeOrder>;

template <class Order>
class Edwards {
  static_assert(std::same_as<Order, UnknownOrder> || std::same_as<Order, PrimeOrder>);

 public:
  // The neutral element (0, 1, 0, 1).
  Edwards() : x_(Fr::zero()), y_(Fr::one()), t_(Fr::zero()), z_(Fr::one()) {}
  static Edwards zero() { return Edwards(); }

  // Widening: every prime-order point is a point. (A template, so that it is
  // never mistaken for the copy constructor.)
  template <class Other>
    requires(std::same_as<Order, UnknownOrder> && std::same_as<Other, PrimeOrder>)
  Edwards(const Edwards<Other>& p) : x_(p.x()), y_(p.y()), t_(p.t()), z_(p.z()) {}

  // Extended coordinates as stored (not normalised).
  const Fr& x() const { return x_; }
  const Fr& y() const { return y_; }
  const Fr& t() const { return t_; }
  const Fr& z() const { return z_; }

  // (x/z, y/z); one constant-time inversion.
  EdwardsAffine to_affine() const;

  // this + other; unified formula (add-2008-hwcd with a = -1, 10M), valid for
  // all inputs including equal points and the neutral element.
  Edwards add(const Edwards& other) const;
  // 2*this; dbl-2008-hwcd (4S + 4M), t is not read.
  Edwards doubled() const;
  // (-x, y, -t, z).
  Edwards negate() const;

  // [scalar]this for the full 256-bit integer (leading zeros included, so the
  // result is the same group element as plain double-and-add from bit 255).
  // Signed 4-bit windows over the multiples [1..8]this: 256 doublings and 64
  // additions. Constant-time: the sequence of point and field operations and
  // the table reads do not depend on the scalar (the selection reads every
  // entry), so the scalar may be secret.
  Edwards mul(const Scalar256& scalar) const;
  // [canonical form of scalar]this; the same windows over the 252 bits an Fs
  // element can have (252 doublings, 63 additions), equally constant-time.
  Edwards mul(const Fs& scalar) const;

  // Projective equality by cross-multiplication: x1*z2 == x2*z1 && y1*z2 == y2*z1.
  bool operator==(const Edwards& o) const {
    return x_ * o.z_ == o.x_ * z_ && y_ * o.z_ == o.y_ * z_;
  }
  // Equal to the neutral element.
  bool is_zero() const { return x_.is_zero() && y_ == z_; }

  // The 32-byte encoding; one constant-time inversion, no branch on the point.
  std::array<std::uint8_t, 32> to_bytes() const;
  // Appends the 32-byte encoding.
  void write(util::ByteWriter& out) const;

  // [8]this (three doublings); the result is of prime order.
  PrimeOrderPoint clear_cofactor() const;

  // Present exactly when [s]this is the neutral element (s = the Fs modulus).
  std::optional<PrimeOrderPoint> check_prime_order() const
    requires std::same_as<Order, UnknownOrder>;
  // The same answer for a public point, by a width-5 NAF of s (about 252
  // doublings and 42 additions, no table scans); its time depends on the
  // point.
  std::optional<PrimeOrderPoint> check_prime_order_vartime() const
    requires std::same_as<Order, UnknownOrder>;

  // Decodes 32 bytes into a point of unknown order. Throws PointDecodeError
  // ("y is not in field" when the low 255 bits are >= r, "not on curve" when no
  // x exists for that y); short input throws "failed to fill whole buffer".
  static EdwardsPoint read(util::ByteReader& in)
    requires std::same_as<Order, UnknownOrder>;
  // read() over the first 32 of these bytes; fewer than 32 throws
  // "failed to fill whole buffer".
  static EdwardsPoint from_bytes(util::ByteSpan bytes)
    requires std::same_as<Order, UnknownOrder>;
  // Non-throwing decoding: absent on either decoding failure; *why (if given)
  // then tells which one.
  static std::optional<EdwardsPoint> decode(const std::array<std::uint8_t, 32>& bytes,
                                            PointDecodeError::Kind* why = nullptr)
    requires std::same_as<Order, UnknownOrder>;
  // The point with this y whose canonical x has the parity `sign` (x = 0 is
  // accepted for either sign); absent when (y^2 - 1)/(d*y^2 + 1) is not a square.
  static std::optional<EdwardsPoint> recover_from_y(const Fr& y, bool sign)
    requires std::same_as<Order, UnknownOrder>;

  // Reinterprets a point as prime-order without checking. Requires that the
  // caller knows it is in the subgroup (e.g. built from generators only).
  static PrimeOrderPoint from_edwards_unchecked(const EdwardsPoint& p)
    requires std::same_as<Order, PrimeOrder>;

  // Hidden-friend operators; a mixed EdwardsPoint/PrimeOrderPoint expression
  // yields an EdwardsPoint.
  friend Edwards operator+(const Edwards& a, const Edwards& b) { return a.add(b); }
  friend Edwards operator-(const Edwards& a, const Edwards& b) { return a.add(b.negate()); }
  friend Edwards operator-(const Edwards& a) { return a.negate(); }

  // Builds a point from extended coordinates. Requires a point on the curve
  // with t*z = x*y and z != 0, and (for PrimeOrderPoint) in the subgroup.
  static Edwards from_extended_unchecked(const Fr& x, const Fr& y, const Fr& t, const Fr& z) {
    Edwards p;
    p.x_ = x;
    p.y_ = y;
    p.t_ = t;
    p.z_ = z;
    return p;
  }

 private:
  template <class>
  friend class Edwards;
  Fr x_, y_, t_, z_;
};

extern template class Edwards<UnknownOrder>;
extern template class Edwards<PrimeOrder>;

}  // namespace kvolt::jubjub
