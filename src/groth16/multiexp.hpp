// Multi-exponentiation sum(e_i * P_i) over G1 or G2 by the bucket method
// (Pippenger) with signed window digits.
//
// Bases come from a BaseSource: a shared read-only query of the proving key
// and the index of its first point. A DensityMask tells which exponents have
// a base at all; absent exponents consume neither work nor a base. With no
// mask every exponent is present.
//
// One walk over the exponents sorts the present ones: exponent 0 costs
// nothing, exponent 1 one addition (no buckets); the others ("terms") go
// through c-bit windows of signed digits in [-2^(c-1), 2^(c-1)], so a window
// needs 2^(c-1) buckets (a negative digit adds the negated base). The
// windows, possibly cut into parts (consecutive term ranges), run as separate
// pool tasks and are combined from the most significant window down; the
// window width follows from the number of terms of one part and their
// longest bit length, capped on a pool of several threads so that the
// buckets its threads hold at once (one task each) stay within a fixed total.
//
// Cost: about (t + 3 * 2^(c-1)) affine additions per window for t terms,
// ceil((bits + 1) / c) windows, plus one addition per exponent of one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "bls12_381/g1.hpp"
#include "bls12_381/g2.hpp"
#include "fields/fields.hpp"
#include "groth16/density.hpp"
#include "parallel/worker_pool.hpp"

namespace kvolt::groth16 {

template <class Curve>
using SharedBases = std::shared_ptr<const std::vector<bls12_381::EdwardsAffine<Curve>>>;
using SharedExponents = std::shared_ptr<const std::vector<fields::Repr256>>;
using SharedDensity = std::shared_ptr<const DensityMask>;

// A shared query and the index of the first point a multi-exponentiation uses.
template <class Curve>
struct BaseSource {
  SharedBases<Curve> bases;
  std::size_t start = 0;
};

// How a multi-exponentiation shares the pool with other work.
struct PoolShare {
  // Where its tasks go in the pool's queue.
  parallel::WorkerPool::Place place = parallel::WorkerPool::Place::Last;
  // Whether it cuts its windows into parts (consecutive term ranges with
  // buckets of their own) until the pool's threads get about two of its tasks
  // each. Sums run beside others that keep the threads busy need no parts,
  // whose buckets cost extra additions. The sum of the exponent-one bases,
  // which has no buckets, is cut into parts either way.
  bool parts = true;
};

// The text of the input/output error carried by ProvingError::io when a
// multi-exponentiation needs more bases than its source holds.
inline constexpr const char* kExpectedMoreBases = "expected more bases from source";

// The textbook window width: 3 for fewer than 32 exponents, else ceil(ln n).
unsigned multiexp_window(std::size_t exponent_count);

// Digit `window` of e in the signed c-bit recoding
//   e = sum_k d_k * 2^(k c),  d_k in [-2^(c-1), 2^(c-1)],
// where d_k = b_k + carry_k - 2^c * [b_k >= 2^(c-1)], b_k the k-th c-bit
// group of e; the carry into window k is the top bit of b_(k-1), i.e. bit
// k c - 1 of e, so each digit is computed on its own. Requires 2 <= c < 64
// and window * c < 256. The digits with k < signed_window_count(bits, c)
// represent every e below 2^bits exactly.
std::int64_t signed_window_digit(const fields::Repr256& e, unsigned window, unsigned c);

// ceil((bits + 1) / c): enough signed windows that the last has no carry out.
unsigned signed_window_count(unsigned bits, unsigned c);

// The width c in [2, max_width] that minimises the estimated cost of
// `terms` exponents of at most `bits` bits (2 <= max_width <= 18).
unsigned signed_window_width(std::size_t terms, unsigned bits, unsigned max_width);

// Starts sum(e_i * base_i) on the pool and returns after the walk over the
// exponents (a linear pass on the calling thread, cut into parts on the pool
// for long lists). Requires density ==
// nullptr or density->size() == exponents->size() (internal failure
// otherwise). When waited for, yields the sum or throws circuit::ProvingError,
// the first the walk meets in exponent order: IoError(kExpectedMoreBases)
// when the bases run out, UnexpectedIdentity when a base of a non-zero
// exponent is the point at infinity.
template <class Curve>
parallel::Pending<bls12_381::JacobianPoint<Curve>> multiexp(const parallel::WorkerPool& pool, BaseSource<Curve> source,
                                                            SharedDensity density, SharedExponents exponents,
                                                            PoolShare share = {});

extern template parallel::Pending<bls12_381::G1Projective> multiexp<bls12_381::G1Curve>(
    const parallel::WorkerPool&, BaseSource<bls12_381::G1Curve>, SharedDensity, SharedExponents, PoolShare);
extern template parallel::Pending<bls12_381::G2Projective> multiexp<bls12_381::G2Curve>(
    const parallel::WorkerPool&, BaseSource<bls12_381::G2Curve>, SharedDensity, SharedExponents, PoolShare);

}  // namespace kvolt::groth16
