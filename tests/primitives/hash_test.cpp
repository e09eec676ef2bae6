// BLAKE2b/BLAKE2s (RFC 7693 appendices and the reference empty-input digests),
// SHA-256 (FIPS 180-4 "abc") and AES-256 (FIPS 197 appendix C.3).
#include <gtest/gtest.h>

#include <string>

#include "primitives/aes.hpp"
#include "primitives/blake2.hpp"
#include "primitives/sha256.hpp"
#include "support/test_support.hpp"

namespace kvolt::primitives {
namespace {

using test::from_hex;
using test::to_hex;

// A view, not a copy: the characters must outlive the span, as the string literals and table
// entries used here do. The length comes from the string_view, so no terminating zero is hashed.
std::span<const std::uint8_t> ascii(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// One row of the digest table. is_b picks BLAKE2b over BLAKE2s, and out_len counts bytes, so
// digest holds twice as many hex digits.
struct DigestCase {
  const char* name;
  bool is_b;
  std::size_t out_len;
  const char* input;
  const char* digest;
};

TEST(Blake2, StandardDigests) {
  const DigestCase cases[] = {
      {"RFC 7693 A: BLAKE2b-512(abc)", true, 64, "abc",
       "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
       "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923"},
      {"BLAKE2b-512 of nothing", true, 64, "",
       "786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419"
       "d25e1031afee585313896444934eb04b903a685b1448b755d56f701afe9be2ce"},
      {"BLAKE2b-256(abc)", true, 32, "abc", "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319"},
      {"RFC 7693 B: BLAKE2s-256(abc)", false, 32, "abc",
       "508c5e8c327c14e2e1a72ba34eeb452f37458b209ed63a294d999b4c86675982"},
      {"BLAKE2s-256 of nothing", false, 32, "",
       "69217a3079908094e11121d042354a7c1f55b6482ca1a51e1b250dfd1ed0eef9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> got;
    if (c.is_b) {
      // The output length is part of BLAKE2's parameter block, so the 32-byte digest of "abc" is
      // not a prefix of the 64-byte one and needs its own row.
      got = Blake2b(c.out_len, std::string_view{}).update(ascii(c.input)).finalize();
    } else {
      got = Blake2s(c.out_len, std::string_view{}).update(ascii(c.input)).finalize();
    }
    EXPECT_EQ(to_hex(got), c.digest);
  }
}

TEST(Blake2, IncrementalMatchesOneShotAndPersonalisationMatters) {
  std::vector<std::uint8_t> data(300);
  // Since 7 is odd, the values repeat only after 256 bytes (index 37 gives 259, stored as 3).
  // Neighbouring blocks therefore differ, and a swapped or repeated block would show.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  const std::span<const std::uint8_t> all(data);
  // Split across the 128-byte (BLAKE2b) and 64-byte (BLAKE2s) block boundaries.
  for (std::size_t split : {0, 1, 64, 127, 128, 129, 300}) {
    // Splits 0 and 300 make one of the two updates empty. At 128 the first update ends on a full
    // BLAKE2b block, which must not be compressed as the last one because more input follows.
    SCOPED_TRACE(split);
    const auto b = blake2b_512("KvoltTestPersona", all);
    EXPECT_EQ(Blake2b(64, "KvoltTestPersona").update(all.first(split)).update(all.subspan(split)).finalize(),
              std::vector<std::uint8_t>(b.begin(), b.end()));
    const auto s = blake2s_256("Kvolt_ts", all);
    EXPECT_EQ(Blake2s(32, "Kvolt_ts").update(all.first(split)).update(all.subspan(split)).finalize(),
              std::vector<std::uint8_t>(s.begin(), s.end()));
  }
  // The two strings differ only in their sixteenth and last character, the full width of BLAKE2b's
  // personalisation field, so dropping its final byte would be noticed. The BLAKE2s pair below
  // does the same with eight.
  EXPECT_NE(blake2b_256("KvoltTestPersona", all), blake2b_256("KvoltTestPersonb", all));
  EXPECT_NE(blake2b_256("", all), blake2b_256("KvoltTestPersona", all));
  EXPECT_NE(blake2s_256("Kvolt_ts", all), blake2s_256("Kvolt_tt", all));
}

TEST(Sha256, Fips180Abc) {
  EXPECT_EQ(to_hex(sha256(ascii("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(to_hex(sha256(ascii(""))), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // SHA-256 of the 32-byte digest above.
  EXPECT_EQ(to_hex(double_sha256(ascii("abc"))),
            "4f8b42c22dd3729b519ba6f68d2da7cc5b2d606d05daed5ad5128cc03e6c6358");
}

TEST(Aes256, Fips197AppendixC3) {
  const auto key = from_hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const auto pt = from_hex("00112233445566778899aabbccddeeff");
  Aes256 aes(std::span<const std::uint8_t, 32>(key.data(), 32));
  AesBlock in;
  // std::copy checks no bounds; the 32 hex digits of pt give exactly the 16 bytes of an AES block.
  std::copy(pt.begin(), pt.end(), in.begin());
  EXPECT_EQ(to_hex(aes.encrypt_block(in)), "8ea2b7ca516745bfeafc49904b496089");
  // The context keeps no state between blocks.
  EXPECT_EQ(to_hex(aes.encrypt_block(in)), "8ea2b7ca516745bfeafc49904b496089");
  // The expanded key must travel with the move. Only the new object is used from here on.
  Aes256 moved = std::move(aes);
  EXPECT_EQ(to_hex(moved.encrypt_block(in)), "8ea2b7ca516745bfeafc49904b496089");
}

}  // namespace
}  // namespace kvolt::primitives
