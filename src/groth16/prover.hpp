// Groth16 proof creation over BLS12-381.
//
// With the proving key of the circuit and prover randomness r, s:
//   A = alpha + sum_j a_j * A_j(tau) + r * delta            (G1)
//   B = beta  + sum_j a_j * B_j(tau) + s * delta            (G2)
//   C = sum_aux a_j * L_j + H(tau) Z(tau) / delta + s*A + r*B1 - r*s*delta  (G1)
// where the assignment a_j covers inputs (Input 0 = 1) and aux variables, H
// is the quotient (A*B - C) / Z computed with FFTs on a coset, and B1 is B's
// counterpart in G1. Each sum is a multi-exponentiation over a query of the
// key (see parameters.hpp for how the queries are indexed).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "circuit/constraint_system.hpp"
#include "fields/fields.hpp"
#include "groth16/density.hpp"
#include "parallel/worker_pool.hpp"
#include "groth16/parameters.hpp"
#include "groth16/proof.hpp"
#include "primitives/random.hpp"

namespace kvolt::groth16 {

using fields::Fr;

// The prover's constraint system: evaluates every constraint's A, B and C
// under the witness and records which variables occur in A and B columns.
// Input 0 (the constant one) exists from construction.
class ProofAssignment final : public circuit::ConstraintSystem {
 public:
  ProofAssignment();

  circuit::Variable alloc(std::string_view annotation, circuit::ValueFn value_fn) override;
  circuit::Variable alloc_input(std::string_view annotation, circuit::ValueFn value_fn) override;
  void enforce(std::string_view annotation, const circuit::LinearCombination& a,
               const circuit::LinearCombination& b, const circuit::LinearCombination& c) override;
  void push_namespace(std::string_view) override {}
  void pop_namespace() override {}
  bool keeps_names() const override { return false; }

  // From now on, hands every `run` consecutive aux values to sink(index of
  // the first, the values) as soon as the last of them is allocated (an aux
  // value is final once allocated), so that work over them can start while
  // synthesis goes on. Requires run >= 1.
  void stream_aux(std::size_t run, std::function<void(std::size_t, std::span<const Fr>)> sink);
  // How many aux values, from the first, were handed to the sink.
  std::size_t streamed_aux() const { return streamed_; }

  // Values of A, B, C per constraint.
  std::vector<Fr> a, b, c;
  std::vector<Fr> input_assignment;
  std::vector<Fr> aux_assignment;
  DensityMask a_aux_density;    // aux variables occurring in some A
  DensityMask b_input_density;  // inputs occurring in some B
  DensityMask b_aux_density;    // aux variables occurring in some B

 private:
  // The combination's value; marks its aux (input) variables in aux_density
  // (input_density) when not null.
  Fr eval(const circuit::LinearCombination& lc, DensityMask* aux_density, DensityMask* input_density);

  std::size_t run_ = 0;
  std::size_t streamed_ = 0;
  std::function<void(std::size_t, std::span<const Fr>)> sink_;
};

// Synthesises the circuit and creates a proof with randomness r, s on
// `pool`. Throws circuit::ProvingError: the circuit's own error;
// PolynomialDegreeTooLarge; IoError("expected more bases from source") when
// a query is shorter than the circuit needs; UnexpectedIdentity when a used
// query point or delta is the point at infinity.
Groth16Proof create_proof(const circuit::Circuit& circuit, const ProvingParameters& params,
                          const Fr& r, const Fr& s, const parallel::WorkerPool& pool);

// The same on a fresh pool of one thread per online processor.
Groth16Proof create_proof(const circuit::Circuit& circuit, const ProvingParameters& params,
                          const Fr& r, const Fr& s);

// Draws r, then s, uniformly from rng and creates the proof on a fresh pool.
Groth16Proof create_random_proof(const circuit::Circuit& circuit, const ProvingParameters& params,
                                 primitives::RandomSource& rng);

}  // namespace kvolt::groth16
