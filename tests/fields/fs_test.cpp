// Fs only: the wide reduction of 64 bytes.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "field_oracle.hpp"
#include "fields/fields.hpp"
#include "support/test_support.hpp"

namespace kvolt::fields {
namespace {

using test::modulus;
using test::value;

// Checks that Fs::to_scalar reads 64 bytes as a little-endian integer and reduces it mod s, and
// that it throws for other tested lengths. This helper turns the same bytes into a GMP integer,
// whose remainder is the expected value.
mpz_class little_endian(const std::vector<std::uint8_t>& bytes) {
  mpz_class v;
  mpz_import(v.get_mpz_t(), bytes.size(), -1, 1, 0, 0, bytes.data());
  return v;
}

TEST(FsTest, ToScalarReducesLittleEndian512BitIntegers) {
  const mpz_class s = modulus<Fs>();
  std::vector<std::vector<std::uint8_t>> inputs = {
      std::vector<std::uint8_t>(64, 0x00),
      std::vector<std::uint8_t>(64, 0xff),
  };
  // s, s - 1 and s + 1 in the low half; s in the high half only.
  for (const mpz_class& v : {s, mpz_class(s - 1), mpz_class(s + 1), mpz_class(s << 256)}) {
    std::vector<std::uint8_t> b(64, 0);
    std::size_t count = 0;
    // Only significant bytes are written, so the zero fill pads the rest. s << 256 still fits in
    // 64 bytes, as s is below 2^256.
    mpz_export(b.data(), &count, -1, 1, 0, 0, v.get_mpz_t());
    inputs.push_back(b);
  }
  test::SeededRandom rng(20);
  for (std::size_t i = 0; i < kvolt::test::iterations() * 4; ++i) {
    std::vector<std::uint8_t> b(64);
    rng.fill(b);
    inputs.push_back(b);
  }
  for (const auto& b : inputs) {
    EXPECT_EQ(value(Fs::to_scalar(b)), mpz_class(little_endian(b) % s)) << kvolt::test::to_hex(b);
  }
  // Computes the largest input, 2^512 - 1, by formula, so this check does not depend on
  // little_endian().
  const mpz_class all_ones = (mpz_class(1) << 512) - 1;
  EXPECT_EQ(value(Fs::to_scalar(std::vector<std::uint8_t>(64, 0xff))), mpz_class(all_ones % s));
  EXPECT_TRUE(Fs::to_scalar(std::vector<std::uint8_t>(64, 0)).is_zero());
}

TEST(FsTest, ToScalarRequiresExactly64Bytes) {
  for (std::size_t n : {0, 32, 63, 65}) {
    EXPECT_THROW(Fs::to_scalar(std::vector<std::uint8_t>(n, 1)), InternalFailure) << n;
  }
}

}  // namespace
}  // namespace kvolt::fields
