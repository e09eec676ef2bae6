/*
 * Evaluates a circuit while it is being synthesised. Allocations append values to the input or aux
 * vector, and enforce() feeds the constraint to a running digest, tests it against the values held
 * so far and stores it if recording is on. A variable must therefore be allocated before a tested
 * constraint names it. Just the first failure is kept, under the namespace path open at that
 * moment.
 */
#include "circuit/test_constraint_system.hpp"

#include "util/bytes.hpp"

namespace kvolt::circuit {

namespace {
constexpr std::string_view kDigestPersonal = "Kvolt_CS_Digest_";
}  // namespace

// Input 0 is the constant one, so inputs_ starts with it and the first alloc_input() returns index
// 1.
TestConstraintSystem::TestConstraintSystem(bool record_constraints)
    : record_(record_constraints), inputs_{Fr::one()}, digest_(32, kDigestPersonal) {}

TestConstraintSystem TestConstraintSystem::shape_only() {
  TestConstraintSystem cs;
  cs.compute_values_ = false;
  return cs;
}

Variable TestConstraintSystem::alloc(std::string_view, ValueFn value_fn) {
  // Without values a zero still takes the slot, so the index handed out and the aux count match
  // those of a witnessed run.
  aux_.push_back(compute_values_ ? value_fn() : Fr::zero());
  return Variable::aux(aux_.size() - 1);
}

Variable TestConstraintSystem::alloc_input(std::string_view, ValueFn value_fn) {
  inputs_.push_back(compute_values_ ? value_fn() : Fr::zero());
  return Variable::input(inputs_.size() - 1);
}

const Fr& TestConstraintSystem::value(Variable v) const {
  const std::vector<Fr>& values = v.is_input() ? inputs_ : aux_;
  if (v.index >= values.size()) internal_failure("variable was not allocated in this constraint system");
  return values[v.index];
}

Fr TestConstraintSystem::eval(const LinearCombination& lc) const {
  return lc.evaluate([this](Variable v) -> const Fr& { return value(v); });
}

bool TestConstraintSystem::holds(const LinearCombination& a, const LinearCombination& b,
                                 const LinearCombination& c) const {
  return eval(a) * eval(b) == eval(c);
}

std::string TestConstraintSystem::path_of(std::string_view annotation) const {
  std::string path;
  for (const std::string& ns : namespaces_) {
    path += ns;
    path += '/';
  }
  path += annotation;
  return path;
}

void TestConstraintSystem::absorb(const LinearCombination& lc) {
  std::array<std::uint8_t, 8> word;
  // The term count goes first to mark where a combination ends: without it, moving the last term
  // of A to the front of B would leave the hashed bytes unchanged.
  util::store_u64_le(word.data(), lc.size());
  digest_.update(word);
  for (const Term& t : lc.terms()) {
    const std::uint8_t kind = t.variable.is_input() ? 0 : 1;
    digest_.update(std::span<const std::uint8_t>(&kind, 1));
    util::store_u64_le(word.data(), t.variable.index);
    digest_.update(word);
    const std::array<std::uint8_t, 32> coeff = t.coeff.to_bytes();
    digest_.update(coeff);
  }
}

void TestConstraintSystem::enforce(std::string_view annotation, const LinearCombination& a,
                                   const LinearCombination& b, const LinearCombination& c) {
  ++num_constraints_;
  absorb(a);
  absorb(b);
  absorb(c);
  // Once a failure is noted, later constraints are no longer evaluated, so the earliest path
  // survives.
  if (compute_values_ && !first_unsatisfied_ && !holds(a, b, c)) first_unsatisfied_ = path_of(annotation);
  if (record_) recorded_.push_back({path_of(annotation), a, b, c});
}

void TestConstraintSystem::push_namespace(std::string_view name) { namespaces_.emplace_back(name); }

void TestConstraintSystem::pop_namespace() {
  if (namespaces_.empty()) internal_failure("namespace pop without a matching push");
  namespaces_.pop_back();
}

void TestConstraintSystem::set_value(Variable v, const Fr& value) {
  if (!record_) internal_failure("set_value needs a TestConstraintSystem that records its constraints");
  (void)this->value(v);  // checks that v exists
  (v.is_input() ? inputs_ : aux_)[v.index] = value;
  // The old verdict is dropped first because the new value may have repaired that constraint; the
  // loop then stops at the first one that fails, in enforcement order.
  first_unsatisfied_.reset();
  for (const Constraint& k : recorded_) {
    if (!holds(k.a, k.b, k.c)) {
      first_unsatisfied_ = k.path;
      break;
    }
  }
}

std::array<std::uint8_t, 32> TestConstraintSystem::system_digest() const {
  // Finalising a copy leaves the running digest open, so constraints can still be added after this
  // call and the digest taken again.
  primitives::Blake2b h = digest_;
  std::array<std::uint8_t, 8> word;
  util::store_u64_le(word.data(), inputs_.size());
  h.update(word);
  util::store_u64_le(word.data(), aux_.size());
  h.update(word);
  std::array<std::uint8_t, 32> out;
  h.finalize(out);
  return out;
}

}  // namespace kvolt::circuit
