/*
 * Implements circuit bits and the logic on them, with constraints that hold only for the right
 * result. BitVariable is the lower layer, where each operation allocates one variable and enforces
 * one constraint. BoolTerm sits on top: it carries constants and negation without touching the
 * constraint system, and picks the BitVariable operation that absorbs a negation. Values travel
 * beside the variables as optionals, so the same code runs with or without a witness. Call order
 * is part of the result, since it numbers variables and rows.
 */
#include "circuit/boolean.hpp"

#include <algorithm>
#include <string>

namespace kvolt::circuit {

namespace {

Fr bit_value(bool b) { return b ? Fr::one() : Fr::zero(); }

std::optional<bool> both(std::optional<bool> a, std::optional<bool> b, bool (*op)(bool, bool)) {
  if (!a || !b) return std::nullopt;
  return op(*a, *b);
}

// Allocates a bit whose value is op(a, b) (absent when either is).
BitVariable alloc_result(ConstraintSystem& cs, std::string_view annotation, std::optional<bool> value) {
  // An absent value throws only if the backend calls this function, so a backend that records just
  // the shape needs no witness. The capture by reference is fine because a ValueFn is used only
  // during the call.
  Variable v = cs.alloc(annotation, [&] { return bit_value(assigned(value)); });
  return {v, value};
}

// Built in the returned object itself: a copy of a combination just written
// term by term stalls on reading back what it has just stored.
LinearCombination one_minus(Variable v) {
  LinearCombination lc = LinearCombination::of(ConstraintSystem::one());
  lc.sub(v);
  return lc;
}

}  // namespace

BitVariable BitVariable::alloc(ConstraintSystem& cs, std::optional<bool> v) {
  BitVariable c = alloc_result(cs, "boolean", v);
  // A product in a field is zero only when a factor is, so c must be 0 or 1.
  cs.enforce("boolean constraint", one_minus(c.variable), LinearCombination::of(c.variable), {});
  return c;
}

BitVariable BitVariable::alloc_conditionally(ConstraintSystem& cs, std::optional<bool> v,
                                             const BitVariable& must_be_false) {
  BitVariable c = alloc_result(cs, "boolean", v);
  cs.enforce("boolean constraint",
             LinearCombination::of(ConstraintSystem::one()).sub(must_be_false.variable).sub(c.variable),
             LinearCombination::of(c.variable), {});
  return c;
}

BitVariable BitVariable::xor_(ConstraintSystem& cs, const BitVariable& a, const BitVariable& b) {
  BitVariable c = alloc_result(cs, "xor result", both(a.value, b.value, [](bool x, bool y) { return x != y; }));
  // With a = b = 1 this reads 2 * 1 = 1 + 1 - c, so c = 0; with a = 1, b = 0 it reads 0 = 1 - c,
  // so c = 1. As a and b are already bits, c needs no boolean constraint of its own. The variable
  // a is added as two separate terms, not one with coefficient 2, and that form is part of the
  // recorded system.
  cs.enforce("xor constraint", LinearCombination::of(a.variable).add(a.variable), LinearCombination::of(b.variable),
             LinearCombination::of(a.variable).add(b.variable).sub(c.variable));
  return c;
}

BitVariable BitVariable::and_(ConstraintSystem& cs, const BitVariable& a, const BitVariable& b) {
  BitVariable c = alloc_result(cs, "and result", both(a.value, b.value, [](bool x, bool y) { return x && y; }));
  cs.enforce("and constraint", LinearCombination::of(a.variable), LinearCombination::of(b.variable),
             LinearCombination::of(c.variable));
  return c;
}

BitVariable BitVariable::and_not(ConstraintSystem& cs, const BitVariable& a, const BitVariable& b) {
  BitVariable c = alloc_result(cs, "and not result", both(a.value, b.value, [](bool x, bool y) { return x && !y; }));
  // With a = 1 and b = 0 this is 1 * (1 - 0) = c, so c = 1; b = 1 makes the second factor zero and
  // forces c = 0.
  cs.enforce("and not constraint", LinearCombination::of(a.variable), one_minus(b.variable),
             LinearCombination::of(c.variable));
  return c;
}

BitVariable BitVariable::nor(ConstraintSystem& cs, const BitVariable& a, const BitVariable& b) {
  BitVariable c = alloc_result(cs, "nor result", both(a.value, b.value, [](bool x, bool y) { return !x && !y; }));
  cs.enforce("nor constraint", one_minus(a.variable), one_minus(b.variable), LinearCombination::of(c.variable));
  return c;
}

bool BoolTerm::constant_value() const {
  ensure(kind_ == Kind::Constant, "constant_value of a constant BoolTerm");
  return constant_;
}

const BitVariable& BoolTerm::bit() const {
  ensure(kind_ != Kind::Constant, "bit of a non-constant BoolTerm");
  return bit_;
}

std::optional<bool> BoolTerm::value() const {
  switch (kind_) {
    case Kind::Constant: return constant_;
    case Kind::Is: return bit_.value;
    case Kind::Not:
      if (!bit_.value) return std::nullopt;
      return !*bit_.value;
  }
  return std::nullopt;
}

// Constant(false) appends no term at all, and Not appends two, the constant one before the
// variable. The number of terms in acc therefore depends on the kind, not just on the value.
void BoolTerm::add_lc_to(LinearCombination& acc, const Fr& k) const {
  switch (kind_) {
    case Kind::Constant:
      if (constant_) acc.add(ConstraintSystem::one(), k);
      break;
    case Kind::Is: acc.add(bit_.variable, k); break;
    case Kind::Not:
      acc.add(ConstraintSystem::one(), k);
      acc.sub(bit_.variable, k);
      break;
  }
}

LinearCombination BoolTerm::lc(const Fr& k) const {
  LinearCombination out;
  add_lc_to(out, k);
  return out;
}

BoolTerm BoolTerm::operator!() const {
  switch (kind_) {
    case Kind::Constant: return constant(!constant_);
    case Kind::Is: return not_of(bit_);
    case Kind::Not: return is(bit_);
  }
  return *this;
}

BoolTerm BoolTerm::xor_(ConstraintSystem& cs, const BoolTerm& a, const BoolTerm& b) {
  // A false operand leaves the other unchanged, so the result may refer to an existing variable
  // instead of a new one.
  if (a.is_constant() && !a.constant_) return b;
  if (b.is_constant() && !b.constant_) return a;
  if (a.is_constant()) return !b;  // Constant(true)
  if (b.is_constant()) return !a;
  // Since x ^ !y = !(x ^ y), the negation moves to the result and costs nothing. When both
  // operands are Not the two negations cancel, which is why the last line treats Not/Not like
  // Is/Is.
  if (a.kind_ == Kind::Is && b.kind_ == Kind::Not) return not_of(BitVariable::xor_(cs, a.bit_, b.bit_));
  if (a.kind_ == Kind::Not && b.kind_ == Kind::Is) return not_of(BitVariable::xor_(cs, b.bit_, a.bit_));
  return is(BitVariable::xor_(cs, a.bit_, b.bit_));
}

BoolTerm BoolTerm::and_(ConstraintSystem& cs, const BoolTerm& a, const BoolTerm& b) {
  // This test comes first so that a false constant wins over the other operand, whatever its kind;
  // any constant left after it must be true.
  if ((a.is_constant() && !a.constant_) || (b.is_constant() && !b.constant_)) return constant(false);
  if (a.is_constant()) return b;  // Constant(true)
  if (b.is_constant()) return a;
  if (a.kind_ == Kind::Is && b.kind_ == Kind::Not) return is(BitVariable::and_not(cs, a.bit_, b.bit_));
  if (a.kind_ == Kind::Not && b.kind_ == Kind::Is) return is(BitVariable::and_not(cs, b.bit_, a.bit_));
  // The mixed pairs have been handled above, so b is Not here as well: !x & !y is the nor of the
  // two variables.
  if (a.kind_ == Kind::Not) return is(BitVariable::nor(cs, a.bit_, b.bit_));
  return is(BitVariable::and_(cs, a.bit_, b.bit_));
}

// Each bit gets only its own boolean constraint; a caller that needs the bits to equal some
// variable must enforce that sum itself.
template <class F>
std::vector<BoolTerm> field_into_bits(ConstraintSystem& cs, const std::optional<F>& value) {
  const typename F::ReprT modulus = F::characteristic();
  const unsigned top = modulus.num_bits();  // positions top-1 ... 0 are kept
  ensure(top == F::kNumBits, "field element to bits: bit count is the field's");
  std::optional<typename F::ReprT> repr;
  // The bits must come from the plain integer, since a field element is stored in Montgomery form.
  if (value) repr = value->to_canonical();
  std::vector<BoolTerm> bits;
  bits.reserve(top);
  for (unsigned i = 0; i < top; ++i) {
    std::optional<bool> b;
    if (repr) b = repr->bit(i);
    Namespace ns(cs, "bit", i);
    bits.push_back(BoolTerm::is(BitVariable::alloc(cs, b)));
  }
  return bits;
}

// The template's body is visible only in this translation unit, so a further field type needs its
// own instantiation here or callers will not link.
template std::vector<BoolTerm> field_into_bits<fields::Fr>(ConstraintSystem&, const std::optional<fields::Fr>&);
template std::vector<BoolTerm> field_into_bits<fields::Fs>(ConstraintSystem&, const std::optional<fields::Fs>&);

std::vector<BoolTerm> u64_into_bits(ConstraintSystem& cs, std::optional<std::uint64_t> v) {
  std::vector<BoolTerm> bits;
  bits.reserve(64);
  for (unsigned i = 0; i < 64; ++i) {
    std::optional<bool> b;
    // For v = 6 the bits from i = 0 are 0, 1, 1, followed by zeros.
    if (v) b = ((*v >> i) & 1) != 0;
    Namespace ns(cs, "bit", i);
    bits.push_back(BoolTerm::is(BitVariable::alloc(cs, b)));
  }
  return bits;
}

// Folds from the left, so a run of n bits costs n - 1 variables and as many constraints: for three
// bits, "and 1" computes r0 & r1 and "and 2" combines that with r2. An empty run is refused before
// front() could read it.
BitVariable kary_and(ConstraintSystem& cs, const std::vector<BitVariable>& run) {
  ensure(!run.empty(), "k-ary AND of an empty run");
  BitVariable cur = run.front();
  for (std::size_t i = 1; i < run.size(); ++i) {
    Namespace ns(cs, "and", i);
    cur = BitVariable::and_(cs, cur, run[i]);
  }
  return cur;
}

}  // namespace kvolt::circuit
