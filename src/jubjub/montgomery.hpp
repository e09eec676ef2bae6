// Jubjub in Montgomery form, v^2 = u^3 + A*u^2 + u with A = 40962, affine
// coordinates plus an explicit point at infinity. Used only to build the
// Pedersen circuit tables, whose windows the circuits add in Montgomery form.
#pragma once

#include <optional>

#include "jubjub/edwards.hpp"

namespace kvolt::jubjub {

// An affine Montgomery point (u, v), never the point at infinity.
struct MontgomeryAffine {
  Fr u;
  Fr v;
  bool operator==(const MontgomeryAffine&) const = default;
};

class MontgomeryPoint {
 public:
  // The point at infinity (coordinates zero, flag set).
  MontgomeryPoint() = default;
  static MontgomeryPoint infinity_point() { return MontgomeryPoint(); }
  // The affine point (x, y). Requires it to be on the curve.
  static MontgomeryPoint from_affine_unchecked(const Fr& x, const Fr& y);

  // Birational map u = (1 + y)/(1 - y), v = scale*u/x from the affine Edwards
  // point: the neutral element maps to infinity, (0, -1) to (0, 0).
  static MontgomeryPoint from_edwards(const EdwardsPoint& p);

  // Chord-and-tangent group law; infinity is the neutral element.
  MontgomeryPoint add(const MontgomeryPoint& other) const;
  MontgomeryPoint doubled() const;

  // Absent for the point at infinity.
  std::optional<MontgomeryAffine> to_affine() const;

  bool is_infinity() const { return infinity_; }
  const Fr& x() const { return x_; }
  const Fr& y() const { return y_; }

  bool operator==(const MontgomeryPoint&) const = default;

 private:
  Fr x_ = Fr::zero();
  Fr y_ = Fr::zero();
  bool infinity_ = true;
};

}  // namespace kvolt::jubjub
