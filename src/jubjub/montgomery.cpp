/*
 * Maps Edwards points to Montgomery form and adds them there by affine slopes, with one field
 * inversion per general addition or doubling. Cases that would divide by zero return early, so a
 * failed inversion after them is an internal failure. Branches and inversions follow the
 * coordinates, so the running time depends on the points.
 */
#include "jubjub/montgomery.hpp"

#include "jubjub/curve.hpp"

namespace kvolt::jubjub {

MontgomeryPoint MontgomeryPoint::from_affine_unchecked(const Fr& x, const Fr& y) {
  MontgomeryPoint p;
  p.x_ = x;
  p.y_ = y;
  p.infinity_ = false;
  return p;
}

MontgomeryPoint MontgomeryPoint::from_edwards(const EdwardsPoint& e) {
  const EdwardsAffine a = e.to_affine();
  // On the curve y = 1 forces x = 0, so this is the neutral element; 1 - y has no inverse here.
  if (a.y == Fr::one()) return infinity_point();
  if (a.x.is_zero()) return from_affine_unchecked(Fr::zero(), Fr::zero());  // (0, -1), order 2
  // u = (1 + y)/(1 - y), v = scale * u / x. y != 1 and x != 0 here.
  const auto one_minus_y_inv = (Fr::one() - a.y).inverse_vartime();
  const auto x_inv = a.x.inverse_vartime();
  if (!one_minus_y_inv || !x_inv) internal_failure("Montgomery conversion of a non-invertible coordinate");
  const Fr u = (Fr::one() + a.y) * *one_minus_y_inv;
  const Fr v = u * *x_inv * curve_constants().mont_scale;
  return from_affine_unchecked(u, v);
}

MontgomeryPoint MontgomeryPoint::doubled() const {
  // With y = 0 the tangent is vertical and the point is its own negative.
  if (infinity_ || y_.is_zero()) return infinity_point();
  const CurveConstants& c = curve_constants();
  // delta = (1 + 2 A x + 3 x^2) / (2 y)
  const Fr x2 = x_.squared();
  const Fr num = Fr::one() + (c.mont_a * x_).doubled() + x2 + x2.doubled();
  const auto den_inv = y_.doubled().inverse_vartime();
  if (!den_inv) internal_failure("y is nonzero so this must be nonzero");
  const Fr delta = num * *den_inv;
  // x3 = delta^2 - A - 2x; y3 = -(y + delta (x3 - x))
  const Fr x3 = delta.squared() - c.mont_a - x_.doubled();
  const Fr y3 = -(y_ + delta * (x3 - x_));
  return from_affine_unchecked(x3, y3);
}

MontgomeryPoint MontgomeryPoint::add(const MontgomeryPoint& o) const {
  if (infinity_) return o;
  if (o.infinity_) return *this;
  // Equal x means the same point or its negative; the slope's denominator would be zero in both
  // cases.
  if (x_ == o.x_) return y_ == o.y_ ? doubled() : infinity_point();
  // delta = (y2 - y1)/(x2 - x1); x3 = delta^2 - x1 - x2 - A; y3 = -(y1 + delta (x3 - x1))
  const auto den_inv = (o.x_ - x_).inverse_vartime();
  if (!den_inv) internal_failure("self.x != other.x, so this must be nonzero");
  const Fr delta = (o.y_ - y_) * *den_inv;
  const Fr x3 = delta.squared() - x_ - o.x_ - curve_constants().mont_a;
  const Fr y3 = -(y_ + delta * (x3 - x_));
  return from_affine_unchecked(x3, y3);
}

std::optional<MontgomeryAffine> MontgomeryPoint::to_affine() const {
  // Infinity holds zero coordinates, like the order-2 point (0, 0), so only the flag tells them
  // apart.
  if (infinity_) return std::nullopt;
  return MontgomeryAffine{x_, y_};
}

}  // namespace kvolt::jubjub
