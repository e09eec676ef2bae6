// Helpers shared by the BLS12-381 tests: a seeded random source, random tower
// elements and points, and GMP conversions for exponents computed
// independently of the code under test.
#pragma once

#include "support/gmp.hpp"
#include "support/seeded_random.hpp"

#include <cstdint>
#include <random>
#include <vector>

#include "bls12_381/bls12_381.hpp"
#include "primitives/random.hpp"

namespace kvolt::bls12_381::bls_test {

using kvolt::test::SeededRandom;

using kvolt::test::limbs_of;
using kvolt::test::to_mpz;

inline mpz_class q_mpz() { return to_mpz(fields::FqParams::kModulus.limbs); }
inline mpz_class r_mpz() { return to_mpz(fields::Fr::characteristic().limbs); }

inline Fq random_fq(primitives::RandomSource& rng) {
  for (;;) {
    fields::Repr384 x;
    for (auto& limb : x.limbs) limb = rng.next_u64();
    x.limbs[5] &= 0x1fffffffffffffff;
    if (x < fields::FqParams::kModulus) return Fq::from_canonical(x);
  }
}
inline Fq2 random_fq2(primitives::RandomSource& rng) { return Fq2{random_fq(rng), random_fq(rng)}; }
inline Fq6 random_fq6(primitives::RandomSource& rng) {
  return Fq6{random_fq2(rng), random_fq2(rng), random_fq2(rng)};
}
inline Fq12 random_fq12(primitives::RandomSource& rng) { return Fq12{random_fq6(rng), random_fq6(rng)}; }

inline G1Affine random_g1(primitives::RandomSource& rng) {
  return G1Affine::generator().mul(fields::Fr::random(rng)).to_affine();
}
inline G2Affine random_g2(primitives::RandomSource& rng) {
  return G2Affine::generator().mul(fields::Fr::random(rng)).to_affine();
}

}  // namespace kvolt::bls12_381::bls_test
