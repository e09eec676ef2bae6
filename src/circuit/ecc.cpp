/*
 * Builds the witness values and constraints for Jubjub point arithmetic: curve checks, Edwards
 * addition and doubling, selection, scalar multiplication, and Montgomery addition with conversion
 * to Edwards form. Each step allocates a value from a closure and then enforces the one product
 * that binds it, so a quotient is checked by multiplying back. The two scalar multiplications
 * first compute their intermediate points outside the circuit, sharing inversions, and hand them
 * to the point operations as known results. Those results only fill in values: the constraints are
 * the same with or without them. If they cannot be computed, each operation divides for itself.
 */
#include "circuit/ecc.hpp"

#include <string>
#include <utility>
#include <vector>

#include "circuit/batch_inversion.hpp"
#include "circuit/lookup.hpp"
#include "jubjub/curve.hpp"

namespace kvolt::circuit {

namespace {

const Fr& curve_d() { return jubjub::curve_constants().curve_d; }

// The witness of a division. The constant-time inversion is also the faster
// one, and it keeps the secret witness values off the branch pattern.
Fr divide(const Fr& num, const Fr& den) {
  // With den zero, the constraint den * q = num has either no solution or any q as a solution, so
  // there is no quotient to assign.
  if (den.is_zero()) throw ProvingError(ProvingErrorKind::DivisionByZero);
  return num * den.inverse();
}

// 1 / a and 1 / b from one inversion of their product (Montgomery's trick);
// absent when either is zero.
std::optional<std::pair<Fr, Fr>> reciprocals(const Fr& a, const Fr& b) {
  // In a field the product is zero exactly when a or b is, so one test covers both.
  const Fr product = a * b;
  if (product.is_zero()) return std::nullopt;
  const Fr inv = product.inverse();
  // Each factor cancels itself out of the inverse: for a = 2 and b = 5, inv is 1/10, giving 5/10 =
  // 1/2 and 2/10 = 1/5.
  return std::pair{b * inv, a * inv};
}

// 1 / (1 + c) and 1 / (1 - c), the denominators of an Edwards addition or
// doubling. Absent when c is unknown or either denominator is zero: each
// division then meets its own zero (or missing value) in allocation order.
std::optional<std::pair<Fr, Fr>> edwards_reciprocals(const std::optional<Fr>& c) {
  if (!c) return std::nullopt;
  // The product is zero when c is 1 or -1. The first element serves x3 and the second y3.
  return reciprocals(Fr::one() + *c, Fr::one() - *c);
}

LinearCombination one_lc() { return LinearCombination::of(ConstraintSystem::one()); }

// Guards the shortcuts outside the circuit, whose formulas assume a point of the curve. The
// neutral point (0, 1) passes, as 1 - 0 = 1 + 0.
bool on_curve(const jubjub::EdwardsAffine& p) {
  const Fr xx = p.x.squared();
  const Fr yy = p.y.squared();
  return yy - xx == Fr::one() + curve_d() * xx * yy;
}

// Takes z = 1 and the product coordinate x * y without checking the curve equation, so callers
// test on_curve first.
jubjub::EdwardsPoint extended(const jubjub::EdwardsAffine& p) {
  return jubjub::EdwardsPoint::from_extended_unchecked(p.x, p.y, p.x * p.y, Fr::one());
}

// The affine forms of points of the curve, with one inversion for all
// (Montgomery's trick). On the curve z is never zero; empty otherwise.
std::vector<jubjub::EdwardsAffine> batch_affine(const std::vector<jubjub::EdwardsPoint>& points) {
  std::vector<Fr> z_inv;
  z_inv.reserve(points.size());
  for (const jubjub::EdwardsPoint& p : points) z_inv.push_back(p.z());
  if (!invert_all(z_inv)) return {};
  std::vector<jubjub::EdwardsAffine> out;
  out.reserve(points.size());
  for (std::size_t k = 0; k < points.size(); ++k) {
    out.push_back(jubjub::EdwardsAffine{points[k].x() * z_inv[k], points[k].y() * z_inv[k]});
  }
  return out;
}

// The results a chain of additions r_0 = p_0, r_k = r_(k-1) + p_k gives,
// r_1 ... r_(n-1), computed outside the circuit with one inversion. Empty
// when a value is unknown or off the curve (the gadgets then compute and
// check each step themselves).
std::vector<jubjub::EdwardsAffine> chain_sums(const std::vector<std::optional<jubjub::EdwardsAffine>>& addends) {
  std::vector<jubjub::EdwardsPoint> sums;
  jubjub::EdwardsPoint r;
  for (std::size_t k = 0; k < addends.size(); ++k) {
    // One unusable addend discards the whole chain, including the sums already formed.
    if (!addends[k] || !on_curve(*addends[k])) return {};
    // The first addend replaces r instead of being added to it, so the default value of r never
    // enters a sum.
    r = k == 0 ? extended(*addends[k]) : r + extended(*addends[k]);
    // sums[k - 1] holds r_k: addends p0, p1, p2 give p0 + p1 and p0 + p1 + p2.
    if (k > 0) sums.push_back(r);
  }
  return batch_affine(sums);
}

// Turns an index past the end into an absent value, so an empty batch reaches add and dbl as "not
// known" and they do their own division.
template <class T>
std::optional<T> entry(const std::vector<T>& values, std::size_t k) {
  if (k >= values.size()) return std::nullopt;
  return values[k];
}

}  // namespace

CircuitEdwardsPoint CircuitEdwardsPoint::witness(ConstraintSystem& cs, const std::optional<jubjub::EdwardsAffine>& p) {
  NumVariable x = NumVariable::alloc_with(cs, "x", [&] { return assigned(p).x; });
  NumVariable y = NumVariable::alloc_with(cs, "y", [&] { return assigned(p).y; });
  return interpret(cs, x, y);
}

CircuitEdwardsPoint CircuitEdwardsPoint::witness(ConstraintSystem& cs, const std::optional<jubjub::EdwardsPoint>& p) {
  std::optional<jubjub::EdwardsAffine> affine;
  if (p) affine = p->to_affine();
  return witness(cs, affine);
}

CircuitEdwardsPoint CircuitEdwardsPoint::interpret(ConstraintSystem& cs, const NumVariable& x, const NumVariable& y) {
  NumVariable x2 = x.square(cs);
  NumVariable y2 = y.square(cs);
  // The curve equation has a term of degree four; allocating x^2 * y^2 makes it linear for the
  // check that follows.
  NumVariable t = NumVariable::mul(cs, x2, y2);
  cs.enforce("on curve check", LinearCombination::of(y2.variable).sub(x2.variable), one_lc(),
             one_lc().add(t.variable, curve_d()));
  return {x, y};
}

void CircuitEdwardsPoint::inputize(ConstraintSystem& cs) const {
  {
    Namespace ns(cs, "x");
    x_.inputize(cs);
  }
  Namespace ns(cs, "y");
  y_.inputize(cs);
}

std::optional<jubjub::EdwardsAffine> CircuitEdwardsPoint::value() const {
  if (!x_.value || !y_.value) return std::nullopt;
  return jubjub::EdwardsAffine{*x_.value, *y_.value};
}

std::vector<BoolTerm> CircuitEdwardsPoint::repr(ConstraintSystem& cs) const {
  std::vector<BoolTerm> xb, yb;
  {
    Namespace ns(cs, "unpack x");
    xb = x_.to_bits_strict(cs);
  }
  {
    Namespace ns(cs, "unpack y");
    yb = y_.to_bits_strict(cs);
  }
  // Only bit 0 of x is kept, yet all of x is unpacked, because the bit is fixed only when the
  // whole decomposition is bound to x.
  yb.push_back(xb.front());
  return yb;
}

CircuitEdwardsPoint CircuitEdwardsPoint::add(ConstraintSystem& cs, const CircuitEdwardsPoint& other,
                                             const std::optional<jubjub::EdwardsAffine>& known) const {
  const NumVariable& x = x_;
  const NumVariable& y = y_;
  const NumVariable& xo = other.x_;
  const NumVariable& yo = other.y_;
  const Fr& d = curve_d();

  // U expands to xx' + yy' + A + B, so U - A - B yields the numerator xx' + yy' of y3 with a
  // single product. Adding the neutral point (0, 1) gives U = x + y, A = x, B = 0 and C = 0, hence
  // (x, y) again.
  NumVariable u = NumVariable::alloc_with(cs, "U", [&] {
    return (assigned(x.value) + assigned(y.value)) * (assigned(xo.value) + assigned(yo.value));
  });
  cs.enforce("U computation", x.lc() + y.variable, xo.lc() + yo.variable, u.lc());

  NumVariable a = NumVariable::mul(cs, yo, x);
  NumVariable b = NumVariable::mul(cs, xo, y);

  NumVariable c = NumVariable::alloc_with(cs, "C", [&] { return d * assigned(a.value) * assigned(b.value); });
  // The factor d is applied inside the linear combination, so d * A * B costs one constraint
  // instead of two.
  cs.enforce("C computation", LinearCombination::of(a.variable, d), b.lc(), c.lc());

  // A known result needs no denominators, which saves the inversion.
  const std::optional<std::pair<Fr, Fr>> inv = known ? std::nullopt : edwards_reciprocals(c.value);
  NumVariable x3 = NumVariable::alloc_with(cs, "x3", [&] {
    if (known) return known->x;
    const Fr num = assigned(a.value) + assigned(b.value);
    return inv ? num * inv->first : divide(num, Fr::one() + assigned(c.value));
  });
  // The quotient (A + B) / (1 + C) is enforced as a product. This also binds a value taken from
  // known: a wrong one leaves the constraint unsatisfied.
  cs.enforce("x3 computation", one_lc() + c.variable, x3.lc(), a.lc() + b.variable);

  NumVariable y3 = NumVariable::alloc_with(cs, "y3", [&] {
    if (known) return known->y;
    const Fr num = assigned(u.value) - assigned(a.value) - assigned(b.value);
    return inv ? num * inv->second : divide(num, Fr::one() - assigned(c.value));
  });
  cs.enforce("y3 computation", one_lc() - c.variable, y3.lc(), u.lc() - a.variable - b.variable);
  return {x3, y3};
}

CircuitEdwardsPoint CircuitEdwardsPoint::dbl(ConstraintSystem& cs, const std::optional<jubjub::EdwardsAffine>& known) const {
  const NumVariable& x = x_;
  const NumVariable& y = y_;
  const Fr& d = curve_d();

  // T - 2A is x^2 + y^2, the numerator of y3. Both cross products of an addition are the same xy
  // here, so one allocation fewer is needed than in add. The neutral point gives T = 1, A = 0, C =
  // 0 and so (0, 1) again.
  NumVariable t = NumVariable::alloc_with(cs, "T", [&] { return (assigned(x.value) + assigned(y.value)).squared(); });
  cs.enforce("T computation", x.lc() + y.variable, x.lc() + y.variable, t.lc());

  NumVariable a = NumVariable::mul(cs, x, y);

  NumVariable c = NumVariable::alloc_with(cs, "C", [&] { return d * assigned(a.value).squared(); });
  cs.enforce("C computation", LinearCombination::of(a.variable, d), a.lc(), c.lc());

  const std::optional<std::pair<Fr, Fr>> inv = known ? std::nullopt : edwards_reciprocals(c.value);
  NumVariable x3 = NumVariable::alloc_with(cs, "x3", [&] {
    if (known) return known->x;
    const Fr num = assigned(a.value).doubled();
    return inv ? num * inv->first : divide(num, Fr::one() + assigned(c.value));
  });
  cs.enforce("x3 computation", one_lc() + c.variable, x3.lc(), a.lc() + a.variable);

  NumVariable y3 = NumVariable::alloc_with(cs, "y3", [&] {
    if (known) return known->y;
    const Fr num = assigned(t.value) - assigned(a.value).doubled();
    return inv ? num * inv->second : divide(num, Fr::one() - assigned(c.value));
  });
  cs.enforce("y3 computation", one_lc() - c.variable, y3.lc(), t.lc() - a.variable - a.variable);
  return {x3, y3};
}

CircuitEdwardsPoint CircuitEdwardsPoint::conditionally_select(ConstraintSystem& cs, const BoolTerm& s) const {
  NumVariable xs = NumVariable::alloc_with(cs, "x'", [&] { return assigned(s.value()) ? assigned(x_.value) : Fr::zero(); });
  cs.enforce("x' computation", x_.lc(), s.lc(), xs.lc());
  NumVariable ys = NumVariable::alloc_with(cs, "y'", [&] { return assigned(s.value()) ? assigned(y_.value) : Fr::one(); });
  // For s = 0 this reads 0 = y' - 1, and for s = 1 it reads y = y' - 0. Both cases rely on s being
  // 0 or 1, which is not enforced here.
  cs.enforce("y' computation", y_.lc(), s.lc(), ys.lc() - (!s).lc());
  return {xs, ys};
}

CircuitEdwardsPoint CircuitEdwardsPoint::witness_not_small_order(ConstraintSystem& cs, std::string_view name,
                                                                 const std::optional<jubjub::EdwardsPoint>& p) {
  // The lambda closes the first namespace before the second opens, so the two are siblings and not
  // nested.
  CircuitEdwardsPoint point = [&] {
    Namespace ns(cs, name);
    return witness(cs, p);
  }();
  Namespace ns(cs, std::string(name) + " not small order");
  point.assert_not_small_order(cs);
  return point;
}

void CircuitEdwardsPoint::assert_not_small_order(ConstraintSystem& cs) const {
  CircuitEdwardsPoint p = *this;
  for (int i = 1; i <= 3; ++i) {
    Namespace ns(cs, "doubling", i);
    p = p.dbl(cs);
  }
  // The loop computes 8P, which is (0, 1) for the points to be rejected. The other curve point
  // with x = 0 is (0, -1), of order 2; 8P cannot equal it, since Jubjub has no point of order 16.
  // Testing x alone is therefore enough for a point on the curve.
  p.x_.assert_nonzero(cs);
}

CircuitEdwardsPoint CircuitEdwardsPoint::mul(ConstraintSystem& cs, std::span<const BoolTerm> bits) const {
  ensure(!bits.empty(), "multiplication by an empty bit string");
  // The chain's values outside the circuit: the doublings 2^i P (i >= 1),
  // then the running sums of the selected ones, all made affine at once.
  std::vector<jubjub::EdwardsAffine> doubled, sums;
  // The lambda lets any unusable value end the precomputation early. An unknown bit leaves doubled
  // filled and sums empty, so the doublings still take known values while the additions divide for
  // themselves.
  [&] {
    const std::optional<jubjub::EdwardsAffine> p = value();
    if (!p || !on_curve(*p)) return;
    std::vector<std::optional<jubjub::EdwardsAffine>> selected;
    std::vector<jubjub::EdwardsPoint> powers{extended(*p)};
    for (std::size_t i = 1; i < bits.size(); ++i) powers.push_back(powers.back().doubled());
    // P itself is already affine and is left out of the batch, so doubled[i - 1] is 2^i P.
    std::vector<jubjub::EdwardsPoint> tail(powers.begin() + 1, powers.end());
    doubled = batch_affine(tail);
    // For a single bit both sizes are zero, which is a valid result and not a failure.
    if (doubled.size() != tail.size()) return;
    for (std::size_t i = 0; i < bits.size(); ++i) {
      const std::optional<bool> b = bits[i].value();
      if (!b) return;
      // A clear bit contributes the neutral point, just as conditionally_select does, so these
      // sums match the circuit's running result.
      selected.push_back(*b ? (i == 0 ? *p : doubled[i - 1]) : jubjub::EdwardsAffine{Fr::zero(), Fr::one()});
    }
    sums = chain_sums(selected);
  }();
  // For bits 1, 0, 1 the selections are P, (0, 1) and 4P, and the running result goes P, P, 5P.
  // The last two are sums[0] and sums[1].
  CircuitEdwardsPoint base = *this;
  std::optional<CircuitEdwardsPoint> result;
  for (std::size_t i = 0; i < bits.size(); ++i) {
    Namespace ns(cs, "bit", i);
    if (i > 0) {
      Namespace dbl_ns(cs, "doubling");
      base = base.dbl(cs, entry(doubled, i - 1));
    }
    CircuitEdwardsPoint sel = [&] {
      Namespace sel_ns(cs, "selection");
      return base.conditionally_select(cs, bits[i]);
    }();
    if (!result) {
      result = sel;
    } else {
      Namespace add_ns(cs, "addition");
      result = result->add(cs, sel, entry(sums, i - 1));
    }
  }
  return *result;
}

CircuitEdwardsPoint fixed_base_multiplication(ConstraintSystem& cs, jubjub::FixedGenerator g,
                                              std::span<const BoolTerm> bits) {
  ensure(!bits.empty(), "fixed-base multiplication by an empty bit string");
  const jubjub::FixedBaseCircuitTable& table = jubjub::jubjub_constants().fixed_base_circuit_table(g);
  // Rounds up to whole windows: 7 bits give (7 + 2) / 3 = 3, the last holding bit 6 and two false
  // bits. Bits past 3 * table.size() take no part in the result.
  const std::size_t chunks = std::min((bits.size() + 2) / 3, table.size());
  std::vector<std::array<BoolTerm, 3>> windows(chunks);  // Constant(false) padding
  std::vector<std::optional<jubjub::EdwardsAffine>> selected;
  for (std::size_t k = 0; k < chunks; ++k) {
    for (std::size_t j = 0; j < 3 && 3 * k + j < bits.size(); ++j) windows[k][j] = bits[3 * k + j];
    // Repeats outside the circuit the choice that lookup3_xy makes inside it, so that the sums can
    // be computed ahead.
    selected.push_back(lookup_value(windows[k], table[k]));
  }
  const std::vector<jubjub::EdwardsAffine> sums = chain_sums(selected);
  std::optional<CircuitEdwardsPoint> result;
  for (std::size_t k = 0; k < chunks; ++k) {
    Namespace ns(cs, "window", k);
    // Each window has its own table, so the windows are joined by additions alone, with no
    // doublings between them.
    auto [x, y] = lookup3_xy(cs, windows[k], table[k], fixed_base_window_polynomials(g, k));
    CircuitEdwardsPoint p(x, y);
    if (!result) {
      result = p;
    } else {
      Namespace add_ns(cs, "addition");
      // Swapping the running sum and p would give the same point but different constraints,
      // because A and B in add depend on which is the receiver.
      result = result->add(cs, p, entry(sums, k - 1));
    }
  }
  return *result;
}

CircuitMontgomeryPoint CircuitMontgomeryPoint::add(ConstraintSystem& cs, const CircuitMontgomeryPoint& other,
                                                   const std::optional<Fr>& known_lambda) const {
  const Fr& mont_a = jubjub::curve_constants().mont_a;

  NumVariable lambda = NumVariable::alloc_with(cs, "lambda", [&] {
    if (known_lambda) return *known_lambda;
    return divide(assigned(other.y.value) - assigned(y.value), assigned(other.x.value) - assigned(x.value));
  });
  // The x values must differ: if both differences were zero, this constraint would hold for any
  // lambda.
  cs.enforce("evaluate lambda", other.x.combination - x.combination, lambda.lc(), other.y.combination - y.combination);

  NumVariable xp = NumVariable::alloc_with(cs, "xprime", [&] {
    return assigned(lambda.value).squared() - mont_a - assigned(x.value) - assigned(other.x.value);
  });
  // The formula x'' = lambda^2 - A - x - x' is rearranged so that the square stands alone as the
  // one product.
  cs.enforce("evaluate xprime", lambda.lc(), lambda.lc(),
             LinearCombination::of(ConstraintSystem::one(), mont_a) + x.combination + other.x.combination + xp.variable);

  NumVariable yp = NumVariable::alloc_with(cs, "yprime", [&] {
    return -(assigned(y.value) + assigned(lambda.value) * (assigned(xp.value) - assigned(x.value)));
  });
  // Written as (x - x'') * lambda = y'' + y, which moves the negation out of the product.
  cs.enforce("evaluate yprime", x.combination - xp.variable, lambda.lc(), yp.lc() + y.combination);
  return {NumTerm::from(xp), NumTerm::from(yp)};
}

CircuitEdwardsPoint CircuitMontgomeryPoint::into_edwards(ConstraintSystem& cs) const {
  const Fr& scale = jubjub::curve_constants().mont_scale;

  // 1 / y and 1 / (x + 1) from one inversion; absent when a value is unknown
  // or a denominator zero, and each division then meets its own.
  std::optional<std::pair<Fr, Fr>> inv;
  // The first reciprocal serves u and the second v. If the pair is absent, u is computed first, so
  // a zero y is reported before x = -1.
  if (x.value && y.value) inv = reciprocals(*y.value, *x.value + Fr::one());

  NumVariable u = NumVariable::alloc_with(cs, "u", [&] {
    const Fr num = assigned(x.value) * scale;
    return inv ? num * inv->first : divide(num, assigned(y.value));
  });
  cs.enforce("u computation", y.combination, u.lc(), x.lc(scale));

  NumVariable v = NumVariable::alloc_with(cs, "v", [&] {
    const Fr num = assigned(x.value) - Fr::one();
    return inv ? num * inv->second : divide(num, assigned(x.value) + Fr::one());
  });
  // For x = 3, v is 2/4 = 1/2, and the constraint reads 4 * 1/2 = 2.
  cs.enforce("v computation", x.combination + ConstraintSystem::one(), v.lc(), x.combination - ConstraintSystem::one());
  // No curve check is added: the map takes points of the Montgomery curve to the Edwards curve, so
  // the result is only as valid as the input.
  return {u, v};
}

}  // namespace kvolt::circuit
