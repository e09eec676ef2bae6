// ChaCha20 and ChaCha20-Poly1305 against RFC 7539 sections 2.3.2, 2.4.2 and
// 2.8.2, and the relation compact trial decryption relies on: the raw key
// stream from block 1 decrypts a prefix of the AEAD ciphertext.
#include <gtest/gtest.h>

#include <string>

#include "primitives/chacha20.hpp"
#include "support/test_support.hpp"

namespace kvolt::primitives {
namespace {

using test::from_hex;
using test::to_hex;

const std::string kSunscreen =
    "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, "
    "sunscreen would be it.";

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<std::uint8_t> seq(std::uint8_t from, std::size_t n) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(from + i);
  return out;
}

ChaCha20Key key_of(const std::vector<std::uint8_t>& k) { return ChaCha20Key(k.data(), 32); }
ChaCha20Nonce nonce_of(const std::vector<std::uint8_t>& n) { return ChaCha20Nonce(n.data(), 12); }

TEST(ChaCha20, BlockFunctionRfc7539_2_3_2) {
  const auto key = seq(0, 32);
  const auto nonce = from_hex("000000090000004a00000000");
  std::vector<std::uint8_t> block(64, 0);  // XOR over zeros exposes the key stream
  chacha20_xor(key_of(key), nonce_of(nonce), block, 1);
  EXPECT_EQ(to_hex(block),
            "10f1e7e4d13b5915500fdd1fa32071c4c7d1f4c733c068030422aa9ac3d46c4e"
            "d2826446079faa0914c2d705d98b02a2b5129cd1de164eb9cbd083e8a2503c4e");
}

TEST(ChaCha20, EncryptionRfc7539_2_4_2AndChunking) {
  const auto key = seq(0, 32);
  const auto nonce = from_hex("000000000000004a00000000");
  const std::string expected =
      "6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0b"
      "f91b65c5524733ab8f593dabcd62b3571639d624e65152ab8f530c359f0861d8"
      "07ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806818ce91ab7793736"
      "5af90bbf74a35be6b40b8eedf2785e42874d";
  auto data = bytes_of(kSunscreen);
  chacha20_xor(key_of(key), nonce_of(nonce), data);  // default counter is 1
  EXPECT_EQ(to_hex(data), expected);

  // The stream at counter 2 is the second block of the stream at counter 1.
  auto tail = bytes_of(kSunscreen.substr(64));
  chacha20_xor(key_of(key), nonce_of(nonce), tail, 2);
  EXPECT_EQ(to_hex(tail), expected.substr(128));

  // XOR twice restores the input.
  chacha20_xor(key_of(key), nonce_of(nonce), data);
  EXPECT_EQ(data, bytes_of(kSunscreen));
}

TEST(ChaCha20Poly1305, AeadRfc7539_2_8_2) {
  const auto key = seq(0x80, 32);
  const auto nonce = from_hex("070000004041424344454647");
  const auto aad = from_hex("50515253c0c1c2c3c4c5c6c7");
  const std::string expected_ct =
      "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d6"
      "3dbea45e8ca9671282fafb69da92728b1a71de0a9e060b2905d6a5b67ecd3b36"
      "92ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
      "3ff4def08e4b7a9de576d26586cec64b6116";
  const std::string expected_tag = "1ae10b594f09e26a7e902ecbd0600691";
  const auto sealed = chacha20_poly1305_encrypt(key_of(key), nonce_of(nonce), bytes_of(kSunscreen), aad);
  EXPECT_EQ(to_hex(sealed), expected_ct + expected_tag);

  auto opened = chacha20_poly1305_decrypt(key_of(key), nonce_of(nonce), sealed, aad);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(*opened, bytes_of(kSunscreen));

  // Any flipped bit in ciphertext or tag, other associated data, or a cut
  // input is refused.
  for (std::size_t pos : {std::size_t{0}, sealed.size() / 2, sealed.size() - 17, sealed.size() - 1}) {
    SCOPED_TRACE(pos);
    auto bad = sealed;
    bad[pos] ^= 0x01;
    EXPECT_FALSE(chacha20_poly1305_decrypt(key_of(key), nonce_of(nonce), bad, aad).has_value());
  }
  EXPECT_FALSE(chacha20_poly1305_decrypt(key_of(key), nonce_of(nonce), sealed, {}).has_value());
  EXPECT_FALSE(chacha20_poly1305_decrypt(key_of(key), nonce_of(nonce),
                                         std::span(sealed).first(sealed.size() - 1), aad)
                   .has_value());
  EXPECT_FALSE(chacha20_poly1305_decrypt(key_of(key), nonce_of(nonce), std::span(sealed).first(15), aad)
                   .has_value());
}

TEST(ChaCha20Poly1305, NoteShapedUseAndKeyStreamPrefix) {
  // The note cipher: zero nonce, empty associated data, 564-byte plaintext.
  const auto key = seq(0x33, 32);
  const std::vector<std::uint8_t> zero_nonce(12, 0);
  const auto plaintext = seq(0x01, 564);
  const auto sealed = chacha20_poly1305_encrypt(key_of(key), nonce_of(zero_nonce), plaintext);
  ASSERT_EQ(sealed.size(), 580u);
  EXPECT_EQ(chacha20_poly1305_decrypt(key_of(key), nonce_of(zero_nonce), sealed), plaintext);

  // Compact decryption: the key stream from block 1 over the first 52 bytes.
  std::vector<std::uint8_t> prefix(sealed.begin(), sealed.begin() + 52);
  chacha20_xor(key_of(key), nonce_of(zero_nonce), prefix);
  EXPECT_EQ(prefix, std::vector<std::uint8_t>(plaintext.begin(), plaintext.begin() + 52));

  // Empty plaintext gives a bare tag that still authenticates.
  const auto empty = chacha20_poly1305_encrypt(key_of(key), nonce_of(zero_nonce), {});
  ASSERT_EQ(empty.size(), 16u);
  auto opened = chacha20_poly1305_decrypt(key_of(key), nonce_of(zero_nonce), empty);
  ASSERT_TRUE(opened.has_value());
  EXPECT_TRUE(opened->empty());
}

}  // namespace
}  // namespace kvolt::primitives
