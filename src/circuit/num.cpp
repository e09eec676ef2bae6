/*
 * Implements field arithmetic, conditional swapping and bit decomposition as constraints over
 * variables that carry an optional value. Each gadget allocates its result from a witness
 * computation and then ties it to the operands, since allocation alone leaves a variable free.
 * Both decompositions end in the same packing equation and differ in whether the bits are first
 * held below r.
 */
#include "circuit/num.hpp"

#include <algorithm>
#include <string>

namespace kvolt::circuit {

namespace {

// 0 * 0 = (sum 2^j bit_j) - a, j from the least significant bit.
void enforce_packing(ConstraintSystem& cs, const std::vector<BoolTerm>& bits, Variable a) {
  LinearCombination sum;
  Fr coeff = Fr::one();
  for (const BoolTerm& b : bits) {
    b.add_lc_to(sum, coeff);
    coeff.double_in_place();
  }
  sum.sub(a);
  cs.enforce("unpacking constraint", {}, {}, sum);
}

}  // namespace

NumVariable NumVariable::alloc(ConstraintSystem& cs, std::string_view annotation, const std::optional<Fr>& v) {
  Variable var = cs.alloc(annotation, [&] { return assigned(v); });
  // The given value is kept even if the backend never runs the closure, whereas alloc_with records
  // a value only when its closure runs.
  return {var, v};
}

Variable NumVariable::inputize(ConstraintSystem& cs) const {
  Variable input = cs.alloc_input("input variable", [&] { return assigned(value); });
  // Without this constraint the public input would be unrelated to the variable it is meant to
  // expose.
  cs.enforce("enforce input is correct", LinearCombination::of(input), LinearCombination::of(ConstraintSystem::one()),
             LinearCombination::of(variable));
  return input;
}

NumVariable NumVariable::mul(ConstraintSystem& cs, const NumVariable& a, const NumVariable& b) {
  NumVariable c = alloc_with(cs, "product num", [&] { return assigned(a.value) * assigned(b.value); });
  cs.enforce("multiplication constraint", a.lc(), b.lc(), c.lc());
  return c;
}

NumVariable NumVariable::square(ConstraintSystem& cs) const {
  NumVariable c = alloc_with(cs, "squared num", [&] { return assigned(value).squared(); });
  cs.enforce("squaring constraint", lc(), lc(), c.lc());
  return c;
}

void NumVariable::assert_nonzero(ConstraintSystem& cs) const {
  NumVariable inv = alloc_with(cs, "inverse", [&] {
    const Fr& a = assigned(value);
    // Zero has no inverse, so the witness computation stops here; the constraint 0 * inv = 1 could
    // not be met either.
    if (a.is_zero()) throw ProvingError(ProvingErrorKind::DivisionByZero);
    return a.inverse();
  });
  cs.enforce("nonzero assertion constraint", lc(), inv.lc(), LinearCombination::of(ConstraintSystem::one()));
}

std::pair<NumVariable, NumVariable> NumVariable::conditionally_reverse(ConstraintSystem& cs, const NumVariable& a,
                                                                       const NumVariable& b, const BoolTerm& s) {
  NumVariable c = alloc_with(cs, "conditional reversal result 1",
                             [&] { return assigned(s.value()) ? assigned(b.value) : assigned(a.value); });
  // For a = 3, b = 8: s = 1 gives -5 = 3 - c, so c = 8; s = 0 gives 0 = 3 - c, so c = 3. The
  // second constraint does the same with a and b exchanged.
  cs.enforce("first conditional reversal", LinearCombination::of(a.variable).sub(b.variable), s.lc(),
             LinearCombination::of(a.variable).sub(c.variable));
  NumVariable d = alloc_with(cs, "conditional reversal result 2",
                             [&] { return assigned(s.value()) ? assigned(a.value) : assigned(b.value); });
  cs.enforce("second conditional reversal", LinearCombination::of(b.variable).sub(a.variable), s.lc(),
             LinearCombination::of(b.variable).sub(d.variable));
  return {c, d};
}

std::vector<BoolTerm> NumVariable::to_bits(ConstraintSystem& cs) const {
  std::vector<BoolTerm> bits = field_into_bits<Fr>(cs, value);
  enforce_packing(cs, bits, variable);
  return bits;
}

// Forces the decomposition below r by walking m = r - 1 from its top bit:
// bits at 1-positions of m are free; a bit at a 0-position of m must be 0
// whenever every bit of a at the preceding 1-positions matched m (the AND of
// those runs, chained through last_run), since a would otherwise exceed m.
std::vector<BoolTerm> NumVariable::to_bits_strict(ConstraintSystem& cs) const {
  // Comparing against r - 1 turns "below r" into "at most m", so a value equal to m passes the
  // walk.
  Fr::ReprT m = Fr::characteristic();
  m.sub_noborrow(Fr::ReprT::from_u64(1));
  std::optional<Fr::ReprT> a;
  if (value) a = value->to_canonical();

  std::vector<BitVariable> result;  // most significant first
  std::vector<BitVariable> current_run;
  std::optional<BitVariable> last_run;
  bool found_one = false;
  for (int pos = 255; pos >= 0; --pos) {
    const bool m_bit = m.bit(static_cast<std::size_t>(pos));
    std::optional<bool> a_bit;
    if (a) a_bit = a->bit(static_cast<std::size_t>(pos));
    // Leading zeros of m produce no variables; the value must be zero there too, and the bits
    // start at the top one of m.
    if (!found_one) {
      found_one = m_bit;
      if (!found_one) {
        ensure(!a_bit.value_or(false), "no bit above the modulus is set");
        continue;
      }
    }
    Namespace ns(cs, "bit", pos);
    if (m_bit) {
      BitVariable b = BitVariable::alloc(cs, a_bit);
      result.push_back(b);
      current_run.push_back(b);
    } else {
      if (!current_run.empty()) {
        // Adding the earlier result makes the AND cover all 1-positions so far. For m = 1010, the
        // last bit is forced to 0 when bits 3 and 1 are both set, which rules out 1011. Further
        // zeros in the same stretch find the run empty and reuse last_run.
        if (last_run) current_run.push_back(*last_run);
        last_run = kary_and(cs, current_run);
        current_run.clear();
      }
      ensure(last_run.has_value(), "a run of ones precedes each zero of the modulus");
      result.push_back(BitVariable::alloc_conditionally(cs, a_bit, *last_run));
    }
  }
  // r is odd, so m ends in a zero bit, and that position closes the final run.
  ensure(current_run.empty(), "no run of ones is left open");

  std::vector<BoolTerm> bits;
  bits.reserve(result.size());
  // The walk went from the top bit down, but the packing gives its first bit weight 1, so the
  // order is reversed.
  for (auto it = result.rbegin(); it != result.rend(); ++it) bits.push_back(BoolTerm::is(*it));
  enforce_packing(cs, bits, variable);
  return bits;
}

NumTerm& NumTerm::add_bool_with_coeff(const BoolTerm& t, const Fr& k) {
  std::optional<bool> b = t.value();
  // The value stays known only while each added bit is known; once absent it never returns. The
  // combination grows either way, so constraints can be built without a witness.
  if (value && b) {
    if (*b) *value += k;
  } else {
    value.reset();
  }
  t.add_lc_to(combination, k);
  return *this;
}

}  // namespace kvolt::circuit
