// G1: y² = x³ + 4 over Fq, used through its subgroup of prime order r.
// Encodings: 96 bytes uncompressed (x, y big-endian), 48 compressed (x).
#pragma once

#include "bls12_381/point.hpp"

namespace kvolt::bls12_381 {

struct G1Curve {
  using Base = fields::Fq;
  static constexpr std::size_t kCompressedBytes = 48;
  static constexpr std::size_t kUncompressedBytes = 96;
  // The curve coefficient b = 4.
  static Base b();
  // Coordinates of the standard generator of the r-order subgroup.
  static Base generator_x();
  static Base generator_y();
};

using G1Affine = EdwardsAffine<G1Curve>;
using G1Projective = JacobianPoint<G1Curve>;

extern template struct EdwardsAffine<G1Curve>;
extern template struct JacobianPoint<G1Curve>;

}  // namespace kvolt::bls12_381
