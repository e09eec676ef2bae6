// Multi-exponentiation sum(e_i * P_i) over G1 or G2 by the bucket method
// (Pippenger), split into c-bit windows ("regions") that run as separate
// pool tasks and are combined from the most significant window down.
//
// Bases come from a BaseSource: a shared read-only query of the proving key
// and the index of its first point. A DensityMask tells which exponents have
// a base at all; absent exponents consume neither work nor a base. With no
// mask every exponent is present.
//
// Cost: about (n + 2^c) mixed additions per window and 255/c windows, with
// c = ceil(ln n).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "bls12_381/g1.hpp"
#include "bls12_381/g2.hpp"
#include "fields/fields.hpp"
#include "groth16/density.hpp"
#include "groth16/multicore.hpp"

namespace kvolt::groth16 {

template <class Curve>
using SharedBases = std::shared_ptr<const std::vector<bls12_381::AffinePoint<Curve>>>;
using SharedExponents = std::shared_ptr<const std::vector<fields::Repr256>>;
using SharedDensity = std::shared_ptr<const DensityMask>;

// A shared query and the index of the first point a multi-exponentiation uses.
template <class Curve>
struct BaseSource {
  SharedBases<Curve> bases;
  std::size_t start = 0;
};

// The text of the input/output error carried by ProvingError::io when a
// multi-exponentiation needs more bases than its source holds.
inline constexpr const char* kExpectedMoreBases = "expected more bases from source";

// Window width: 3 for fewer than 32 exponents, else ceil(ln n).
unsigned multiexp_window(std::size_t exponent_count);

// Starts sum(e_i * base_i) on the pool, one task per window, and returns at
// once. Requires density == nullptr or density->size() == exponents->size()
// (internal failure otherwise). When waited for, yields the sum or throws
// circuit::ProvingError: IoError(kExpectedMoreBases) when the bases run out,
// UnexpectedIdentity when a base to be added is the point at infinity.
template <class Curve>
Pending<bls12_381::JacobianPoint<Curve>> multiexp(const WorkerPool& pool, BaseSource<Curve> source,
                                                  SharedDensity density, SharedExponents exponents);

extern template Pending<bls12_381::G1Projective> multiexp<bls12_381::G1Curve>(
    const WorkerPool&, BaseSource<bls12_381::G1Curve>, SharedDensity, SharedExponents);
extern template Pending<bls12_381::G2Projective> multiexp<bls12_381::G2Curve>(
    const WorkerPool&, BaseSource<bls12_381::G2Curve>, SharedDensity, SharedExponents);

}  // namespace kvolt::groth16
