// A small circuit for the Groth16 tests: public inputs x and out, a squaring
// chain over a private w, and variables whose A or B columns are empty so
// that every density mask has gaps.
//
//   v_0 = w;  v_i = v_{i-1}^2 + i        (steps constraints, v in A and B)
//   t = v_0 * x                          (x in B)
//   s = v_n + t, out = v_n + t           (s only in C, out never in B)
//   u = w + 1, 1 * u = v_0 + 1           (u only in B)
#pragma once

#include <optional>

#include "circuit/constraint_system.hpp"

namespace kvolt::groth16::fixtures {

using circuit::ConstraintSystem;
using circuit::LinearCombination;
using circuit::Variable;
using fields::Fr;

struct ChainCircuit final : circuit::Circuit {
  std::size_t steps = 24;
  std::optional<Fr> w, x;
  // When set, replaces the correct value of `out` (an unsatisfied witness).
  std::optional<Fr> out_override;

  // The value of `out` the constraints require.
  Fr expected_out() const {
    Fr v = *w;
    for (std::size_t i = 1; i <= steps; ++i) v = v * v + Fr::from_u64(i);
    return v + *w * *x;
  }

  void synthesize(ConstraintSystem& cs) const override {
    const Variable x_var = cs.alloc_input("x", [&] { return circuit::assigned(x); });
    const Variable out_var = cs.alloc_input("out", [&] {
      return out_override ? *out_override : expected_out();
    });

    std::optional<Fr> v_val = w;
    Variable v = cs.alloc("w", [&] { return circuit::assigned(v_val); });
    const Variable v0 = v;
    for (std::size_t i = 1; i <= steps; ++i) {
      circuit::Namespace ns(cs, "step");
      std::optional<Fr> next;
      if (v_val) next = *v_val * *v_val + Fr::from_u64(i);
      const Variable nv = cs.alloc("v", [&] { return circuit::assigned(next); });
      cs.enforce("square", LinearCombination::of(v), LinearCombination::of(v),
                 LinearCombination::of(nv).sub(ConstraintSystem::one(), Fr::from_u64(i)));
      v = nv;
      v_val = next;
    }

    std::optional<Fr> t_val;
    if (w && x) t_val = *w * *x;
    const Variable t = cs.alloc("t", [&] { return circuit::assigned(t_val); });
    cs.enforce("t", LinearCombination::of(v0), LinearCombination::of(x_var), LinearCombination::of(t));

    std::optional<Fr> s_val;
    if (v_val && t_val) s_val = *v_val + *t_val;
    const Variable s = cs.alloc("s", [&] { return circuit::assigned(s_val); });
    const LinearCombination sum = LinearCombination::of(v) + LinearCombination::of(t);
    cs.enforce("s", sum, LinearCombination::of(ConstraintSystem::one()), LinearCombination::of(s));
    cs.enforce("out", sum, LinearCombination::of(ConstraintSystem::one()), LinearCombination::of(out_var));

    std::optional<Fr> u_val;
    if (w) u_val = *w + Fr::one();
    const Variable u = cs.alloc("u", [&] { return circuit::assigned(u_val); });
    cs.enforce("u", LinearCombination::of(ConstraintSystem::one()), LinearCombination::of(u),
               LinearCombination::of(v0).add(ConstraintSystem::one()));
  }
};

}  // namespace kvolt::groth16::fixtures
