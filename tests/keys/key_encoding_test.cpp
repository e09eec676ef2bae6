/*
 * Checks the Bech32 text forms of payment addresses, extended spending keys and extended full
 * viewing keys. Keys are derived from a fixed seed, encoded with their prefix, decoded again and
 * compared by their bytes. The error cases then damage the text, or re-encode altered bytes under
 * a fresh checksum, so that a failure comes from a chosen stage: text syntax, checksum, prefix,
 * length of the payload, or the key's own reader.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "keys/diversifier_search.hpp"
#include "keys/key_encoding.hpp"
#include "primitives/bech32.hpp"
#include "keys/test_helpers.hpp"

namespace kvolt::keys {
namespace {

using test::error_of;
using test::from_hex;
using test::to_hex;

TEST(KeyEncoding, PaymentAddressVectors) {
  const auto vectors = test::load_vector("keys.json");
  for (const auto& v : vectors["payment_addresses"]) {
    SCOPED_TRACE(v["name"].get<std::string>());
    const std::string text = v["text"], hrp = v["hrp"];
    if (v["ok"]) {
      PaymentAddress a = decode_payment_address(hrp, text);
      EXPECT_EQ(to_hex(a.to_bytes()), v["address"].get<std::string>());
    } else {
      EXPECT_EQ(error_of([&] { decode_payment_address(hrp, text); }), v["error"].get<std::string>());
    }
  }
}

TEST(KeyEncoding, RoundTripsOfEachKind) {
  const util::Bytes seed(32, 0x42);
  ExtendedSpendingKey xsk = account_spending_key(seed, 1);
  ExtendedFullViewingKey xfvk = ExtendedFullViewingKey::from_spending_key(xsk);
  PaymentAddress address = default_address(xfvk).address;

  std::string xsk_text = encode_extended_spending_key(kExtendedSpendingKeyHrp, xsk);
  std::string xfvk_text = encode_extended_full_viewing_key(kExtendedFullViewingKeyHrp, xfvk);
  std::string address_text = encode_payment_address(kPaymentAddressHrp, address);
  // The length follows from the layout: 169 bytes are 1352 bits, or 271 characters of five bits.
  // With the 24-character prefix, the separator and the six-character checksum that makes 24 + 1 +
  // 271 + 6 = 302.
  EXPECT_EQ(xsk_text.size(), 302u);
  EXPECT_EQ(xfvk_text.size(), 295u);
  EXPECT_EQ(address_text.size(), 88u);

  EXPECT_EQ(decode_extended_spending_key(kExtendedSpendingKeyHrp, xsk_text).to_bytes(), xsk.to_bytes());
  EXPECT_EQ(decode_extended_full_viewing_key(kExtendedFullViewingKeyHrp, xfvk_text).to_bytes(), xfvk.to_bytes());
  EXPECT_EQ(decode_payment_address(kPaymentAddressHrp, address_text).to_bytes(), address.to_bytes());

  std::string upper = address_text;
  // Bech32 text may be all upper case as well as all lower case, so the prefix must still match
  // the lower-case constant.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(decode_payment_address(kPaymentAddressHrp, upper), address);

  // Each decoder checks its own prefix, although the checksum is valid.
  EXPECT_EQ(error_of([&] { decode_extended_full_viewing_key(kExtendedFullViewingKeyHrp, xsk_text); }),
            "Invalid HRP");
  EXPECT_EQ(error_of([&] { decode_extended_spending_key(kExtendedSpendingKeyHrp, xfvk_text); }), "Invalid HRP");
}

TEST(KeyEncoding, DecoderErrors) {
  const util::Bytes seed(32, 0x42);
  ExtendedSpendingKey xsk = account_spending_key(seed, 0);
  std::string text = encode_extended_spending_key(kExtendedSpendingKeyHrp, xsk);

  std::string bad_checksum = text;
  // Picks a replacement that differs from the present last character, so the text is sure to
  // change. Bech32 detects any single substituted character.
  bad_checksum.back() = bad_checksum.back() == 'q' ? 'p' : 'q';
  std::string mixed = text;
  // toupper leaves a digit as it is, and the Bech32 alphabet contains digits. If the chosen
  // character was one, the first letter of the prefix is raised instead.
  mixed[mixed.size() - 3] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[mixed.size() - 3])));
  if (mixed == text) mixed[0] = 'S';

  // An expanded key whose ask equals the Fs order: its text carries a valid
  // checksum but the reader rejects the scalar.
  auto bytes = xsk.to_bytes();
  auto s = from_hex("b72cf7d65e0e97d08210c8cc932068a6003b3401013b6706a9af3365eab47d0e");
  // The ask starts at byte 41, after depth (1), parent tag (4), child index (4) and chain code
  // (32). The scalar is little-endian, so the error text shows its bytes reversed.
  std::copy(s.begin(), s.end(), bytes.begin() + 41);
  std::string bad_scalar = primitives::bech32_encode_bytes(kExtendedSpendingKeyHrp, bytes);

  // A viewing key whose ak has order 2: (0, -1).
  ExtendedFullViewingKey xfvk = ExtendedFullViewingKey::from_spending_key(xsk);
  auto vbytes = xfvk.to_bytes();
  auto minus_one = from_hex("00000000fffffffffe5bfeff02a4bd5305d8a10908d83933487d9d2953a7ed73");
  // In the viewing key ak takes the place of ask at byte 41. The encoding is a real curve point,
  // so only the check for prime order can turn it down.
  std::copy(minus_one.begin(), minus_one.end(), vbytes.begin() + 41);
  std::string small_order_ak = primitives::bech32_encode_bytes(kExtendedFullViewingKeyHrp, vbytes);

  // "a1qqqqq" has five characters after the separator, fewer than the six of a checksum. In the
  // text with "1b", substr(26) skips the prefix, separator and first data character, so the length
  // stays the same and only the 'b' (ASCII 98), which is outside the alphabet, is wrong.
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {bad_checksum, "invalid checksum"},
      {mixed, "mixed-case strings not allowed"},
      {"secretextendedkeytest", "missing human-readable separator, \"1\""},
      {"a1qqqqq", "invalid length"},
      {"secret-extended-key-test1b" + text.substr(26), "invalid character (code=98)"},
      {primitives::bech32_encode_bytes(kExtendedSpendingKeyHrp, util::ByteSpan(xsk.to_bytes()).first(168)),
       "failed to fill whole buffer"},
      {bad_scalar, "0x0e7db4ea6533afa906673b0101343b00a6682093ccc81082d0970e5ed6f72cb7 is not an element of the field"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { decode_extended_spending_key(kExtendedSpendingKeyHrp, c.text); }), c.error) << c.text;
  }
  EXPECT_EQ(error_of([&] { decode_extended_full_viewing_key(kExtendedFullViewingKeyHrp, small_order_ak); }),
            "ak not of prime order");
}

}  // namespace
}  // namespace kvolt::keys
