// TestConstraintSystem: a constraint system that computes every witness value
// and checks every constraint as it is added. Used to test gadgets and
// circuits before any proof is made, to measure their size, and to compare two
// syntheses of the same circuit by the digest of everything they recorded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "circuit/constraint_system.hpp"
#include "primitives/blake2.hpp"

namespace kvolt::circuit {

class TestConstraintSystem final : public ConstraintSystem {
 public:
  // record_constraints keeps every constraint so that values can be changed
  // afterwards with set_value() and the system re-checked (costs memory).
  explicit TestConstraintSystem(bool record_constraints = false);

  // A system that records only the shape: value functions are never called
  // (every value reads as zero) and constraints are not checked, so a circuit
  // synthesises without a witness, as for the parameter setup. Counts and
  // system_digest() are those of a witnessed synthesis.
  static TestConstraintSystem shape_only();

  Variable alloc(std::string_view annotation, ValueFn value_fn) override;
  Variable alloc_input(std::string_view annotation, ValueFn value_fn) override;
  void enforce(std::string_view annotation, const LinearCombination& a, const LinearCombination& b,
               const LinearCombination& c) override;
  void push_namespace(std::string_view name) override;
  void pop_namespace() override;

  // True while no constraint has been found unsatisfied (always for shape_only).
  bool is_satisfied() const { return !first_unsatisfied_; }
  // The namespace path ("outer/inner/annotation") of the first constraint
  // that did not hold, if any.
  const std::optional<std::string>& which_is_unsatisfied() const { return first_unsatisfied_; }

  std::size_t num_constraints() const { return num_constraints_; }
  // Number of input variables, the constant one (Input 0) included.
  std::size_t num_inputs() const { return inputs_.size(); }
  std::size_t num_aux() const { return aux_.size(); }

  // The value assigned to v. v must have been allocated here.
  const Fr& value(Variable v) const;
  // The public inputs after the constant one, in allocation order.
  std::vector<Fr> public_inputs() const { return {inputs_.begin() + 1, inputs_.end()}; }

  // Replaces the value of v (which must exist) and re-checks every recorded
  // constraint from the start, so which_is_unsatisfied() names the first
  // constraint that fails under the changed assignment. Requires
  // record_constraints.
  void set_value(Variable v, const Fr& value);

  // BLAKE2b-256 over the canonical form of the recorded system: for every
  // constraint in order, its A, B and C combinations, each as a 64-bit term
  // count followed by (kind byte 0 input / 1 aux, 64-bit index, coefficient as
  // 32 canonical little-endian bytes) per term; then the input and aux
  // variable counts. Two syntheses recorded the same system exactly when their
  // digests agree; values and annotations do not enter.
  std::array<std::uint8_t, 32> system_digest() const;

  // One recorded constraint a * b = c with its namespace path.
  struct Constraint {
    std::string path;
    LinearCombination a, b, c;
  };
  // Every constraint so far, in order; empty unless record_constraints.
  const std::vector<Constraint>& recorded() const { return recorded_; }

 private:
  Fr eval(const LinearCombination& lc) const;
  bool holds(const LinearCombination& a, const LinearCombination& b, const LinearCombination& c) const;
  std::string path_of(std::string_view annotation) const;
  void absorb(const LinearCombination& lc);

  bool record_;
  bool compute_values_ = true;
  std::vector<Fr> inputs_;
  std::vector<Fr> aux_;
  std::vector<std::string> namespaces_;
  std::vector<Constraint> recorded_;
  std::size_t num_constraints_ = 0;
  std::optional<std::string> first_unsatisfied_;
  primitives::Blake2b digest_;
};

}  // namespace kvolt::circuit
