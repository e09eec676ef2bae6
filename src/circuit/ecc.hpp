// Jubjub points inside the circuit: CircuitEdwardsPoint (affine twisted
// Edwards coordinates as allocated numbers, -x^2 + y^2 = 1 + d x^2 y^2) and
// CircuitMontgomeryPoint (affine Montgomery coordinates as NumTerms, used only
// inside the Pedersen hash, never checked to be on the curve).
//
// Every operation lists its allocations and constraints in order; the
// parameter files fix both.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "circuit/boolean.hpp"
#include "circuit/num.hpp"
#include "jubjub/constants.hpp"
#include "jubjub/edwards.hpp"

namespace kvolt::circuit {

class CircuitEdwardsPoint {
 public:
  // Builds the point from coordinates that are already constrained (no
  // constraint added).
  CircuitEdwardsPoint(NumVariable x, NumVariable y) : x_(std::move(x)), y_(std::move(y)) {}

  // Allocates x, then y, then interpret(x, y). An absent point leaves both
  // values absent (AssignmentMissing from a backend that needs values).
  static CircuitEdwardsPoint witness(ConstraintSystem& cs, const std::optional<jubjub::EdwardsAffine>& p);
  static CircuitEdwardsPoint witness(ConstraintSystem& cs, const std::optional<jubjub::EdwardsPoint>& p);
  // witness(p) in namespace `name`, then assert_not_small_order in namespace
  // "<name> not small order".
  static CircuitEdwardsPoint witness_not_small_order(ConstraintSystem& cs, std::string_view name,
                                                     const std::optional<jubjub::EdwardsPoint>& p);

  // x2 = x^2, y2 = y^2, t = x2*y2 (square, square, mul), then enforces the
  // curve equation (y2 - x2) * one = one + d*t. A point off the curve leaves
  // that constraint unsatisfied; it is not an error.
  static CircuitEdwardsPoint interpret(ConstraintSystem& cs, const NumVariable& x, const NumVariable& y);

  // inputize(x), then inputize(y).
  void inputize(ConstraintSystem& cs) const;

  const NumVariable& get_x() const { return x_; }
  const NumVariable& get_y() const { return y_; }
  // The affine value when both coordinates are known.
  std::optional<jubjub::EdwardsAffine> value() const;

  // The 256-bit encoding: to_bits_strict(x), then to_bits_strict(y); result
  // is the 255 bits of y followed by bit 0 of x (the sign).
  std::vector<BoolTerm> repr(ConstraintSystem& cs) const;

  // this + other: 6 allocations and 6 constraints (U, A = y'x, B = x'y, C,
  // x3, y3). DivisionByZero when 1 + C or 1 - C is zero. A caller that has
  // computed the result itself (a chain of operations shares its
  // inversions) passes it as known, and x3, y3 take it without dividing.
  CircuitEdwardsPoint add(ConstraintSystem& cs, const CircuitEdwardsPoint& other,
                          const std::optional<jubjub::EdwardsAffine>& known = std::nullopt) const;
  // 2 * this: 5 allocations and 5 constraints (T, A = xy, C, x3, y3); known
  // as for add.
  CircuitEdwardsPoint dbl(ConstraintSystem& cs, const std::optional<jubjub::EdwardsAffine>& known = std::nullopt) const;

  // s ? this : (0, 1). Allocates x^ then enforces x * s = x^; allocates y^
  // then enforces y * s = y^ - !s.
  CircuitEdwardsPoint conditionally_select(ConstraintSystem& cs, const BoolTerm& s) const;

  // Three doublings, then assert_nonzero of the x of the last: rejects the
  // points of order dividing 8.
  void assert_not_small_order(ConstraintSystem& cs) const;

  // [b] this for bits b (least significant first): n - 1 doublings, n
  // selections, n - 1 additions. No bits is an internal failure.
  CircuitEdwardsPoint mul(ConstraintSystem& cs, std::span<const BoolTerm> bits) const;

 private:
  NumVariable x_;
  NumVariable y_;
};

// [b] G for a protocol generator G from its fixed-base circuit table: one
// window lookup per 3-bit chunk (the last padded with false), summed with
// Edwards additions (the running sum is the receiver). At most 84 chunks are
// used. No bits is an internal failure.
CircuitEdwardsPoint fixed_base_multiplication(ConstraintSystem& cs, jubjub::FixedGenerator g,
                                              std::span<const BoolTerm> bits);

struct CircuitMontgomeryPoint {
  NumTerm x;
  NumTerm y;

  // this + other (this is the receiver; x must differ): lambda, x'', y'', each
  // allocated and then constrained. DivisionByZero when x' = x. A caller that
  // has computed lambda = (y' - y) / (x' - x) itself (a chain of additions
  // shares its inversions) passes it as known_lambda.
  CircuitMontgomeryPoint add(ConstraintSystem& cs, const CircuitMontgomeryPoint& other,
                             const std::optional<Fr>& known_lambda = std::nullopt) const;
  // u = scale*x/y, enforced y * u = scale*x; v = (x - 1)/(x + 1), enforced
  // (x + one) * v = x - one. DivisionByZero when y = 0 or x = -1.
  CircuitEdwardsPoint into_edwards(ConstraintSystem& cs) const;
};

}  // namespace kvolt::circuit
