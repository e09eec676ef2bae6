/*
 * Supplies the curve constants of G2Curve, where every value is an Fq2 pair built from two Fq
 * elements on each call.
 */
#include "bls12_381/g2.hpp"

namespace kvolt::bls12_381 {

using fields::Repr384;

// This is 4·ξ with ξ = 1 + u: mul_by_nonresidue takes (4, 0) to (4 − 0, 4 + 0) = (4, 4), so the
// curve is y² = x³ + 4(1 + u).
G2Curve::Base G2Curve::b() { return Base{Fq::from_u64(4), Fq::from_u64(4)}; }

// x.c0 = 0x024aa2b2f08f0a91260805272dc51051c6e47ad4fa403b02b4510b647ae3d1770bac0326a805bbefd48056c8c121bdb8
// x.c1 = 0x13e02b6052719f607dacd3a088274f65596bd0d09920b61ab5da61bbdc7f5049334cf11213945d57e5ac7d055d042b7e
G2Curve::Base G2Curve::generator_x() {
  // The pair is given as c0, then c1; exchanging the halves would denote a different x.
  return Base{Fq::from_canonical(Repr384{{0xd48056c8c121bdb8, 0x0bac0326a805bbef, 0xb4510b647ae3d177,
                                          0xc6e47ad4fa403b02, 0x260805272dc51051, 0x024aa2b2f08f0a91}}),
              Fq::from_canonical(Repr384{{0xe5ac7d055d042b7e, 0x334cf11213945d57, 0xb5da61bbdc7f5049,
                                          0x596bd0d09920b61a, 0x7dacd3a088274f65, 0x13e02b6052719f60}})};
}

// y.c0 = 0x0ce5d527727d6e118cc9cdc6da2e351aadfd9baa8cbdd3a76d429a695160d12c923ac9cc3baca289e193548608b82801
// y.c1 = 0x0606c4a02ea734cc32acd2b02bc28b99cb3e287e85a763af267492ab572e99ab3f370d275cec1da1aaa9075ff05f79be
G2Curve::Base G2Curve::generator_y() {
  // The sign matters: (x, −y) satisfies the same curve equation but is the inverse point, so a
  // curve check alone would not notice a negated y.
  return Base{Fq::from_canonical(Repr384{{0xe193548608b82801, 0x923ac9cc3baca289, 0x6d429a695160d12c,
                                          0xadfd9baa8cbdd3a7, 0x8cc9cdc6da2e351a, 0x0ce5d527727d6e11}}),
              Fq::from_canonical(Repr384{{0xaaa9075ff05f79be, 0x3f370d275cec1da1, 0x267492ab572e99ab,
                                          0xcb3e287e85a763af, 0x32acd2b02bc28b99, 0x0606c4a02ea734cc}})};
}

}  // namespace kvolt::bls12_381
