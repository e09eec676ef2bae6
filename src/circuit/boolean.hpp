// Boolean gadgets: allocated bits (BitVariable), boolean terms (BoolTerm)
// and bit decompositions of outside values.
//
// Every operation that allocates lists what it allocates and enforces; the
// parameter files fix both, so the order and the exact form of each
// constraint (which operand is doubled, which is negated) must not change.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "circuit/constraint_system.hpp"

namespace kvolt::circuit {

// BitVariable: a variable constrained to 0 or 1, with its optional value.
struct BitVariable {
  Variable variable;
  std::optional<bool> value;

  // Allocates c = v; enforces (one - c) * c = 0.
  static BitVariable alloc(ConstraintSystem& cs, std::optional<bool> v);
  // Allocates c = v; enforces (one - m - c) * c = 0, so c must be 0 when the
  // must-be-false bit m is 1.
  static BitVariable alloc_conditionally(ConstraintSystem& cs, std::optional<bool> v,
                                         const BitVariable& must_be_false);

  // Each allocates one bit c and enforces one constraint:
  //   xor:     c = a ^ b,   (a + a) * b = a + b - c
  //   and:     c = a & b,   a * b = c
  //   and_not: c = a & !b,  a * (one - b) = c
  //   nor:     c = !a & !b, (one - a) * (one - b) = c
  static BitVariable xor_(ConstraintSystem& cs, const BitVariable& a, const BitVariable& b);
  static BitVariable and_(ConstraintSystem& cs, const BitVariable& a, const BitVariable& b);
  static BitVariable and_not(ConstraintSystem& cs, const BitVariable& a, const BitVariable& b);
  static BitVariable nor(ConstraintSystem& cs, const BitVariable& a, const BitVariable& b);
};

// BoolTerm: Constant(b), Is(v) or Not(v) for a BitVariable v. Plain value;
// negation and operations with constants allocate nothing.
class BoolTerm {
 public:
  enum class Kind : std::uint8_t { Constant, Is, Not };

  BoolTerm() : BoolTerm(false) {}
  static BoolTerm constant(bool b) { return BoolTerm(b); }
  static BoolTerm is(const BitVariable& v) { return BoolTerm(Kind::Is, v); }
  static BoolTerm not_of(const BitVariable& v) { return BoolTerm(Kind::Not, v); }

  Kind kind() const { return kind_; }
  bool is_constant() const { return kind_ == Kind::Constant; }
  // The constant's value; requires is_constant().
  bool constant_value() const;
  // The variable of an Is or Not term; requires !is_constant().
  const BitVariable& bit() const;

  // The term's value when known (always for constants).
  std::optional<bool> value() const;

  // k times the term as a combination over one: Constant(true) -> k*one;
  // Constant(false) -> 0; Is(v) -> k*v; Not(v) -> k*one - k*v.
  LinearCombination lc(const Fr& k = Fr::one()) const;
  // Appends lc(k) to acc (same terms, no temporary).
  void add_lc_to(LinearCombination& acc, const Fr& k) const;

  // Constant(b) -> Constant(!b); Is(v) <-> Not(v). No constraints.
  BoolTerm operator!() const;

  // a xor b: a constant operand resolves without allocation; otherwise one
  // BitVariable::xor_ of the two variables (the non-negated one first when
  // exactly one is negated), negated when exactly one operand is Not.
  static BoolTerm xor_(ConstraintSystem& cs, const BoolTerm& a, const BoolTerm& b);
  // a and b: constants resolve without allocation; Is/Not pairs use and_not
  // (non-negated first), Not/Not uses nor, Is/Is uses and.
  static BoolTerm and_(ConstraintSystem& cs, const BoolTerm& a, const BoolTerm& b);

 private:
  explicit BoolTerm(bool b) : kind_(Kind::Constant), constant_(b) {}
  BoolTerm(Kind k, const BitVariable& v) : kind_(k), bit_(v) {}

  Kind kind_;
  bool constant_ = false;
  BitVariable bit_{};
};

// Field element to bits for a field F (Fr: 255 bits, Fs: 252): the canonical
// integer's bits from the modulus's highest set bit down to bit 0, allocated
// with BitVariable::alloc from the least significant up. Returns F::kNumBits
// Is terms, little-endian. No combined constraint ties them to a variable.
// An absent value allocates bits with absent values (AssignmentMissing from a
// backend that needs values).
template <class F>
std::vector<BoolTerm> field_into_bits(ConstraintSystem& cs, const std::optional<F>& value);

// 64 bits of v, bit i = (v >> i) & 1, allocated for i = 0 ... 63.
std::vector<BoolTerm> u64_into_bits(ConstraintSystem& cs, std::optional<std::uint64_t> v);

// The k-ary AND of a non-empty run: the first bit, then and_ with each
// further bit in order (a single bit is returned as it is).
BitVariable kary_and(ConstraintSystem& cs, const std::vector<BitVariable>& run);

}  // namespace kvolt::circuit
