// Helpers shared by the BLS12-381 tests: a seeded random source, random tower
// elements and points, and GMP conversions for exponents computed
// independently of the code under test.
#pragma once

#include "support/seeded_random.hpp"

#include <gmpxx.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bls12_381/bls12_381.hpp"
#include "primitives/random.hpp"

namespace kvolt::bls12_381::bls_test {

using SeededRandom = kvolt::test::SeededRandom;

inline mpz_class to_mpz(std::span<const std::uint64_t> limbs) {
  mpz_class r;
  mpz_import(r.get_mpz_t(), limbs.size(), -1, sizeof(std::uint64_t), 0, 0, limbs.data());
  return r;
}

// Limbs of v, least significant first (at least one limb).
inline std::vector<std::uint64_t> limbs_of(const mpz_class& v) {
  std::vector<std::uint64_t> out(mpz_sizeinbase(v.get_mpz_t(), 2) / 64 + 1, 0);
  std::size_t count = 0;
  mpz_export(out.data(), &count, -1, sizeof(std::uint64_t), 0, 0, v.get_mpz_t());
  return out;
}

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
