// GMP as the independent big-integer oracle of the arithmetic tests:
// conversions between little-endian 64-bit limbs and GMP integers.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <span>
#include <vector>

namespace kvolt::test {

inline mpz_class to_mpz(std::span<const std::uint64_t> limbs) {
  mpz_class r;
  mpz_import(r.get_mpz_t(), limbs.size(), -1, sizeof(std::uint64_t), 0, 0, limbs.data());
  return r;
}

// Limbs of 0 <= v, least significant first, into `out` (which must be wide
// enough; the limbs above v's top are zero).
inline void to_limbs(const mpz_class& v, std::span<std::uint64_t> out) {
  for (auto& limb : out) limb = 0;
  std::size_t count = 0;
  mpz_export(out.data(), &count, -1, sizeof(std::uint64_t), 0, 0, v.get_mpz_t());
}

// Limbs of 0 <= v, least significant first (at least one limb).
inline std::vector<std::uint64_t> limbs_of(const mpz_class& v) {
  std::vector<std::uint64_t> out(mpz_sizeinbase(v.get_mpz_t(), 2) / 64 + 1, 0);
  to_limbs(v, out);
  return out;
}

}  // namespace kvolt::test
