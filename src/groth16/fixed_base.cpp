/*
 * Multiplies one fixed point by many scalars, using a table of its byte multiples. The constructor
 * fills the table and converts it to affine in one batch; mul then adds one entry for each nonzero
 * byte of the scalar, and mul_all runs mul over chunks on the pool.
 */
#include "groth16/fixed_base.hpp"

#include "bls12_381/g1.hpp"
#include "bls12_381/g2.hpp"

namespace kvolt::groth16 {

template <class Curve>
FixedBaseTable<Curve>::FixedBaseTable(const Affine& base) {
  std::vector<Jacobian> rows;
  rows.reserve(kWindows * 255);
  Jacobian window_base = base.to_projective();  // 256^w * P
  for (std::size_t w = 0; w < kWindows; ++w) {
    Jacobian acc = window_base;
    for (unsigned d = 1; d <= 255; ++d) {
      rows.push_back(acc);
      // For d = 1 this adds the point to itself, so add_assign has to handle doubling.
      acc.add_assign(window_base);
    }
    window_base = acc;  // 256 * 256^w * P
  }
  table_ = Jacobian::batch_to_affine(rows);
}

template <class Curve>
typename FixedBaseTable<Curve>::Jacobian FixedBaseTable<Curve>::mul(const fields::Fr& k) const {
  const fields::Repr256 e = k.to_canonical();
  Jacobian acc = Jacobian::zero();
  for (std::size_t w = 0; w < kWindows; ++w) {
    const unsigned d = static_cast<unsigned>((e.limbs[w / 8] >> (8 * (w % 8))) & 0xff);
    // For k = 0x0203 byte 0 selects entry 2 (3P) and byte 1 entry 256 (2 * 256P), 515P in all. A
    // zero digit has no entry.
    if (d != 0) acc.add_mixed_assign(table_[w * 255 + d - 1]);
  }
  return acc;
}

template <class Curve>
std::vector<typename FixedBaseTable<Curve>::Affine> FixedBaseTable<Curve>::mul_all(
    const std::vector<fields::Fr>& scalars, const parallel::WorkerPool& pool) const {
  std::vector<Affine> out(scalars.size());
  parallel::for_each_chunk(pool, std::span<Affine>(out), [&](std::span<Affine> chunk, std::size_t start) {
    std::vector<Jacobian> jac;
    jac.reserve(chunk.size());
    for (std::size_t i = 0; i < chunk.size(); ++i) jac.push_back(mul(scalars[start + i]));
    const std::vector<Affine> aff = Jacobian::batch_to_affine(jac);
    std::copy(aff.begin(), aff.end(), chunk.begin());
  });
  return out;
}

template class FixedBaseTable<bls12_381::G1Curve>;
template class FixedBaseTable<bls12_381::G2Curve>;

}  // namespace kvolt::groth16
