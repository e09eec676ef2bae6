// Number gadgets: NumVariable (a variable holding an Fr element) and NumTerm
// (a linear combination with its value, no variable of its own).
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "circuit/boolean.hpp"
#include "circuit/constraint_system.hpp"

namespace kvolt::circuit {

// NumVariable: a variable with its optional Fr value.
struct NumVariable {
  Variable variable;
  std::optional<Fr> value;

  // Allocates one variable with value v. No constraints.
  static NumVariable alloc(ConstraintSystem& cs, std::string_view annotation, const std::optional<Fr>& v);

  // Allocates one variable whose value is compute(), which may throw
  // ProvingError (AssignmentMissing, DivisionByZero). A backend that skips
  // witness computation leaves the value absent. No constraints.
  template <class F>
  static NumVariable alloc_with(ConstraintSystem& cs, std::string_view annotation, F&& compute) {
    std::optional<Fr> captured;
    Variable v = cs.alloc(annotation, [&]() -> Fr {
      Fr r = compute();
      captured = r;
      return r;
    });
    return {v, captured};
  }

  // Allocates the input x_in with x's value; enforces x_in * one = x.
  Variable inputize(ConstraintSystem& cs) const;

  // c = a*b; enforces a * b = c.
  static NumVariable mul(ConstraintSystem& cs, const NumVariable& a, const NumVariable& b);
  // c = a^2; enforces a * a = c.
  NumVariable square(ConstraintSystem& cs) const;
  // inv = 1/a (DivisionByZero when a = 0); enforces a * inv = one.
  void assert_nonzero(ConstraintSystem& cs) const;

  // c = (s ? b : a), enforces (a - b) * s = a - c; then d = (s ? a : b),
  // enforces (b - a) * s = b - d. Returns (c, d).
  static std::pair<NumVariable, NumVariable> conditionally_reverse(ConstraintSystem& cs, const NumVariable& a,
                                                                  const NumVariable& b, const BoolTerm& s);

  // 255 bits of the value (field_into_bits), then 0 * 0 = sum 2^i bit_i - a.
  // Not strict: a bit string encoding value + r also satisfies it.
  std::vector<BoolTerm> to_bits(ConstraintSystem& cs) const;
  // 255 bits forced to encode an integer below r, then 0 * 0 = sum 2^i bit_i - a.
  std::vector<BoolTerm> to_bits_strict(ConstraintSystem& cs) const;

  LinearCombination lc() const { return LinearCombination::of(variable); }
};

// NumTerm: an optional value and a combination equal to it.
struct NumTerm {
  std::optional<Fr> value = Fr::zero();
  LinearCombination combination;

  // Value 0, the empty combination.
  static NumTerm zero() { return {}; }
  static NumTerm from(const NumVariable& v) { return {v.value, LinearCombination::of(v.variable)}; }

  // value += k when t is true; combination += t.lc(k). No constraints.
  NumTerm& add_bool_with_coeff(const BoolTerm& t, const Fr& k);
  // Every coefficient of the combination multiplied by k.
  LinearCombination lc(const Fr& k) const { return combination.scaled(k); }
};

}  // namespace kvolt::circuit
