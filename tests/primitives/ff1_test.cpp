// FF1 against the NIST SP 800-38G AES-256 samples (radix 10 and 36), and the
// radix-2 bit-string form against independently computed diversifiers.
#include <gtest/gtest.h>

#include <string>

#include "primitives/ff1.hpp"
#include "support/test_support.hpp"
#include "util/error.hpp"

namespace kvolt::primitives {
namespace {

using test::from_hex;
using test::to_hex;

// Sixty-four hex digits, so from_hex gives the 32 bytes that the fixed-size key spans below need.
// The diversifier test takes its key from the vector file instead.
constexpr const char* kSampleKey = "2b7e151628aed2a6abf7158809cf4f3cef4359d8d580aa4f7f036d6f04fc6a94";

// Maps '0'..'9' to 0..9 and 'a' onwards to 10 and up, so "9a" becomes {9, 10}. Nothing is checked
// against a radix, which lets a test pass an out-of-range numeral on purpose. Upper-case letters
// would give wrapped, meaningless values.
std::vector<std::uint32_t> numerals(const std::string& s) {
  std::vector<std::uint32_t> out;
  for (char c : s) out.push_back(c <= '9' ? static_cast<std::uint32_t>(c - '0') : static_cast<std::uint32_t>(c - 'a' + 10));
  return out;
}

// Inverse of numerals for values 0 to 35; larger ones have no letter.
std::string text(const std::vector<std::uint32_t>& v) {
  std::string out;
  for (auto x : v) out.push_back(x < 10 ? static_cast<char>('0' + x) : static_cast<char>('a' + x - 10));
  return out;
}

TEST(Ff1, NistAes256Samples) {
  struct Case {
    const char* name;
    std::uint32_t radix;
    const char* tweak;
    const char* plaintext;
    const char* ciphertext;
  };
  const Case cases[] = {
      {"sample 7", 10, "", "0123456789", "6657667009"},
      {"sample 8", 10, "39383736353433323130", "0123456789", "1001623463"},
      {"sample 9", 36, "3737373770717273373737", "0123456789abcdefghi", "xs8a0azh2avyalyzuwd"},
  };
  const auto key = from_hex(kSampleKey);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ff1 ff1(std::span<const std::uint8_t, 32>(key.data(), 32), c.radix);
    EXPECT_EQ(text(ff1.encrypt(numerals(c.plaintext), from_hex(c.tweak))), c.ciphertext);
  }
}

TEST(Ff1, DiversifierCandidates) {
  const auto v = test::load_vector("keys.json")["diversifiers"];
  const auto dk = from_hex(v["dk"].get<std::string>());
  Ff1 ff1(std::span<const std::uint8_t, 32>(dk.data(), 32), 2);
  // Index and expected diversifier are both hex byte strings, so this goes through encrypt_bits
  // rather than the numeral form.
  auto check = [&](const nlohmann::json& c) {
    SCOPED_TRACE(c["index"].get<std::string>());
    EXPECT_EQ(to_hex(ff1.encrypt_bits(from_hex(c["index"].get<std::string>()))), c["diversifier"].get<std::string>());
  };
  for (const auto& c : v["candidates"]) check(c);
  check(v["search_from_index_5"]);
}

TEST(Ff1, BitOrderIsLeastSignificantFirst) {
  // encrypt_bits must agree with encrypt on the LSB-first expansion.
  const auto key = from_hex(kSampleKey);
  Ff1 ff1(std::span<const std::uint8_t, 32>(key.data(), 32), 2);
  // The set bits are 0, 15 and 84 to 87. Read most significant first they would be 7, 8 and 80 to
  // 83, so a reversed bit order changes the input.
  const std::vector<std::uint8_t> index = {0x01, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0};
  std::vector<std::uint32_t> bits;
  for (auto byte : index)
    for (int k = 0; k < 8; ++k) bits.push_back((byte >> k) & 1);
  const auto out_bits = ff1.encrypt(bits, {});
  const auto out = ff1.encrypt_bits(index);
  ASSERT_EQ(out.size(), 11u);
  // Bit i sits in byte i / 8 at shift i % 8: bit 15 is the top bit of byte 1.
  for (std::size_t i = 0; i < 88; ++i) EXPECT_EQ((out[i / 8] >> (i % 8)) & 1, out_bits[i]) << i;
}

TEST(Ff1, ParameterViolationsAreInternalFailures) {
  const auto key = from_hex(kSampleKey);
  const std::span<const std::uint8_t, 32> k(key.data(), 32);
  EXPECT_THROW(Ff1(k, 1), InternalFailure);
  // 65537 is 2^16 + 1, one above the largest radix FF1 allows.
  EXPECT_THROW(Ff1(k, 65537), InternalFailure);
  Ff1 dec(k, 10);
  EXPECT_THROW(dec.encrypt(numerals("12345"), {}), InternalFailure);     // 10^5 < 10^6
  EXPECT_NO_THROW(dec.encrypt(numerals("123456"), {}));                  // 10^6
  EXPECT_THROW(dec.encrypt(numerals("12345a"), {}), InternalFailure);    // numeral 10 in radix 10
  // Eleven bytes are 88 bits, long enough for radix 2, so the radix is the only reason to refuse
  // them.
  EXPECT_THROW(dec.encrypt_bits(std::vector<std::uint8_t>(11)), InternalFailure);  // not radix 2
  Ff1 bin(k, 2);
  // The same minimum of 10^6 applies: 2^19 = 524288 falls short and 2^20 = 1048576 reaches it.
  EXPECT_THROW(bin.encrypt_bits(std::vector<std::uint8_t>(2)), InternalFailure);   // 16 bits < 20
}

}  // namespace
}  // namespace kvolt::primitives
