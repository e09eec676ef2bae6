// Fixed-base scalar multiplication with a byte-window table, for making many
// multiples of one generator (parameter setup): T[w][d-1] = d * 256^w * P for
// the 32 byte positions w and digits d = 1..255, so [k]P is at most 32 mixed
// additions. Variable-time; meant for setup, whose scalars are discarded.
#pragma once

#include <vector>

#include "bls12_381/g1.hpp"
#include "bls12_381/g2.hpp"
#include "fields/fields.hpp"
#include "parallel/worker_pool.hpp"

namespace kvolt::groth16 {

template <class Curve>
class FixedBaseTable {
 public:
  using Affine = bls12_381::EdwardsAffine<Curve>;
  using Jacobian = bls12_381::JacobianPoint<Curve>;

  explicit FixedBaseTable(const Affine& base);

  // [k]P.
  Jacobian mul(const fields::Fr& k) const;

  // [k_i]P for every scalar, in order, computed in chunks on the pool's
  // scoped threads; the same result for any thread count.
  std::vector<Affine> mul_all(const std::vector<fields::Fr>& scalars, const parallel::WorkerPool& pool) const;

 private:
  static constexpr std::size_t kWindows = 32;
  std::vector<Affine> table_;  // kWindows rows of 255 points
};

extern template class FixedBaseTable<bls12_381::G1Curve>;
extern template class FixedBaseTable<bls12_381::G2Curve>;

}  // namespace kvolt::groth16
