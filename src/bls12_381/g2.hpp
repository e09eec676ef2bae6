// G2: y² = x³ + 4·(1 + u) over Fq2, used through its subgroup of prime order r.
// Encodings: 192 bytes uncompressed (x.c1, x.c0, y.c1, y.c0, each 48 bytes
// big-endian), 96 compressed (x.c1, x.c0).
#pragma once

#include "bls12_381/fq2.hpp"
#include "bls12_381/point.hpp"

namespace kvolt::bls12_381 {

struct G2Curve {
  using Base = Fq2;
  static constexpr std::size_t kCompressedBytes = 96;
  static constexpr std::size_t kUncompressedBytes = 192;
  // The curve coefficient b' = (4, 4).
  static Base b();
  // Coordinates of the standard generator of the r-order subgroup.
  static Base generator_x();
  static Base generator_y();
};

using G2Affine = EdwardsAffine<G2Curve>;
using G2Projective = JacobianPoint<G2Curve>;

extern template struct EdwardsAffine<G2Curve>;
extern template struct JacobianPoint<G2Curve>;

}  // namespace kvolt::bls12_381
