// Bech32 against the BIP 173 valid and invalid strings, the bit regrouping
// rules, and the long key texts of the wallet.
#include <gtest/gtest.h>

#include <string>

#include "primitives/bech32.hpp"
#include "support/test_support.hpp"
#include "util/error.hpp"

namespace kvolt::primitives {
namespace {

using test::from_hex;

using kvolt::test::error_of;
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(Bech32, Bip173ValidStringsRoundTrip) {
  const char* valid[] = {
      "A12UEL5L",
      "a12uel5l",
      "an83characterlonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1tt5tgs",
      "abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw",
      "11qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqc8247j",
      "split1checkupstagehandshakeupstreamerranterredcaperred2y9e3w",
      "?1ezyfcl",
  };
  for (const char* s : valid) {
    SCOPED_TRACE(s);
    const Bech32Decoded d = bech32_decode(s);
    EXPECT_EQ(bech32_encode(d.hrp, d.data), lower(s));
  }
  const Bech32Decoded d = bech32_decode("abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw");
  EXPECT_EQ(d.hrp, "abcdef");
  ASSERT_EQ(d.data.size(), 32u);
  for (std::uint8_t i = 0; i < 32; ++i) EXPECT_EQ(d.data[i], i);
}

TEST(Bech32, InvalidStringsGiveTheirErrors) {
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      // BIP 173 invalid strings.
      {std::string("\x20") + "1nwldj5", "invalid character (code=32)"},
      {std::string("\x7f") + "1axkwrx", "invalid character (code=127)"},
      {std::string("\x80") + "1eym55h", "invalid character (code=128)"},
      {"pzry9x0s0muk", "missing human-readable separator, \"1\""},
      {"1pzry9x0s0muk", "invalid length"},
      {"x1b4n0q5v", "invalid character (code=98)"},
      {"li1dgmt3", "invalid length"},
      {std::string("de1lg7wt") + "\xff", "invalid character (code=255)"},
      {"A1G7SGD8", "invalid checksum"},
      {"10a06t8", "invalid length"},
      {"1qzzfhee", "invalid length"},
      // Case rules and a flipped data character.
      {"A12UEl5L", "mixed-case strings not allowed"},
      {"a12uel5m", "invalid checksum"},
      {"a1qqqqq", "invalid length"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_of([&] { bech32_decode(c.text); }), c.error);
  }
}

TEST(Bech32, NoLengthLimit) {
  // Without the 90-character limit, BIP 173's over-long example is valid.
  const std::string s =
      "an84characterslonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1569pvx";
  EXPECT_EQ(error_of([&] { bech32_decode(s); }), "");
  const std::vector<std::uint8_t> big(1000, 0xA5);
  const std::string text = bech32_encode_bytes("kxviewtestquorvel", big);
  EXPECT_EQ(text.size(), std::string("kxviewtestquorvel").size() + 1 + 1600 + 6);
  EXPECT_EQ(bech32_decode_bytes("kxviewtestquorvel", text), big);
}

TEST(Bech32, ConvertBitsPaddingRules) {
  // 8 -> 5 pads with zeros; 5 -> 8 drops fewer than 5 zero bits.
  EXPECT_EQ(convert_bits(std::vector<std::uint8_t>{0xFF}, 8, 5, true), (std::vector<std::uint8_t>{31, 28}));
  EXPECT_EQ(convert_bits(std::vector<std::uint8_t>{31, 28}, 5, 8, false), (std::vector<std::uint8_t>{0xFF}));
  EXPECT_EQ(convert_bits(std::vector<std::uint8_t>{}, 8, 5, true), (std::vector<std::uint8_t>{}));
  struct Case {
    std::vector<std::uint8_t> values;
    const char* error;
  };
  const Case cases[] = {
      {{31, 29}, "invalid padding"},      // a leftover bit is set
      {{31, 28, 0}, "invalid padding"},   // 7 leftover bits: a whole extra group
      {{31, 32}, "invalid data point (32)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { convert_bits(c.values, 5, 8, false); }), c.error);
  }
  EXPECT_EQ(error_of([&] { convert_bits(std::vector<std::uint8_t>{0x20}, 5, 8, true); }),
            "invalid data point (32)");
}

// n zero groups hold 5n bits: whole bytes and 5n mod 8 leftover bits, which
// must be fewer than one group. The leftover reaches exactly 5 bits at
// n = 1, 9, 17: a text with one zero group too many.
TEST(Bech32, ConvertBitsRefusesAWholeLeftoverGroup) {
  for (std::size_t n = 1; n <= 17; ++n) {
    SCOPED_TRACE(n);
    const std::vector<std::uint8_t> zeros(n, 0);
    if (5 * n % 8 < 5) {
      EXPECT_EQ(convert_bits(zeros, 5, 8, false), std::vector<std::uint8_t>(5 * n / 8, 0));
    } else {
      EXPECT_EQ(error_of([&] { convert_bits(zeros, 5, 8, false); }), "invalid padding");
    }
  }
  // The same through a checksummed text: 5 bytes are exactly 8 groups; a 9th
  // zero group (one more 'q') leaves 5 bits over, not a byte.
  const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5};
  const std::string text = bech32_encode_bytes("kt", bytes);
  EXPECT_EQ(bech32_decode_bytes("kt", text), bytes);
  std::vector<std::uint8_t> groups = bech32_decode(text).data;
  groups.push_back(0);
  EXPECT_EQ(error_of([&] { bech32_decode_bytes("kt", bech32_encode("kt", groups)); }), "invalid padding");
}

TEST(Bech32, HrpCheckAndEncoderContract) {
  const std::vector<std::uint8_t> bytes = from_hex("00112233445566778899aabbccddeeff");
  const std::string text = bech32_encode_bytes("ktestquorvel", bytes);
  EXPECT_EQ(bech32_decode_bytes("ktestquorvel", text), bytes);
  // Upper-case text decodes to the same bytes.
  std::string upper = text;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(bech32_decode_bytes("ktestquorvel", upper), bytes);
  // A valid string under another prefix.
  EXPECT_EQ(error_of([&] { bech32_decode_bytes("kxviewtestquorvel", text); }), "Invalid HRP");
  EXPECT_THROW(bech32_encode("", bytes), InternalFailure);
  EXPECT_THROW(bech32_encode("a", std::vector<std::uint8_t>{32}), InternalFailure);
}

TEST(Bech32, WalletKeyTexts) {
  const auto keys = test::load_vector("keys.json")["keys"];
  std::size_t seen = 0;
  for (const auto& seed : keys) {
    for (const auto& acct : seed["accounts"]) {
      if (!acct.contains("xsk_text")) continue;
      const std::string text = acct["xsk_text"].get<std::string>();
      const auto bytes = from_hex(acct["xsk"].get<std::string>());
      EXPECT_EQ(text.size(), 302u);
      EXPECT_EQ(bech32_decode_bytes("secret-extended-key-test", text), bytes);
      EXPECT_EQ(bech32_encode_bytes("secret-extended-key-test", bytes), text);
      ++seen;
    }
  }
  EXPECT_GT(seen, 0u);
}

}  // namespace
}  // namespace kvolt::primitives
