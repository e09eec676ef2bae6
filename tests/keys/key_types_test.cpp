/*
 * Checks the building blocks below the extended keys: expanded spending keys, full viewing keys,
 * payment addresses, and the hash and scalar functions that derive them. A fixed sample key is
 * turned into viewing keys and an address, and each structure is read, written and cut short in
 * the same way. Stored vectors supply valid and invalid encodings with the exact error expected.
 * The last tests fix bit-level rules and the case of a diversifier that yields no address.
 */
#include <gtest/gtest.h>

#include <string>

#include "keys/address.hpp"
#include "keys/prf_expand.hpp"
#include "keys/spending_key.hpp"
#include "keys/viewing_key.hpp"
#include "keys/test_helpers.hpp"

namespace kvolt::keys {
namespace {

using test::error_of;
using test::from_hex;
using test::to_hex;

// A fixed, nearly empty secret keeps the tests that use it repeatable.
ExpandedSpendingKey sample_expsk() {
  std::array<std::uint8_t, 32> sk{};
  sk[0] = 7;
  return ExpandedSpendingKey::from_spending_key(sk);
}

TEST(KeyTypes, ExpandedSpendingKeyReads) {
  const auto vectors = test::load_vector("keys.json");
  for (const auto& v : vectors["expanded_spending_keys"]) {
    SCOPED_TRACE(v["name"].get<std::string>());
    auto bytes = from_hex(v["expsk"]);
    util::ByteReader reader(bytes);
    if (v["ok"]) {
      ExpandedSpendingKey k = ExpandedSpendingKey::read(reader);
      EXPECT_EQ(to_hex(k.to_bytes()), v["expsk"].get<std::string>());
    } else {
      EXPECT_EQ(error_of([&] { ExpandedSpendingKey::read(reader); }), v["error"].get<std::string>());
    }
  }
}

TEST(KeyTypes, FullViewingKeyReads) {
  const auto vectors = test::load_vector("keys.json");
  for (const auto& v : vectors["full_viewing_keys"]) {
    SCOPED_TRACE(v["name"].get<std::string>());
    auto bytes = from_hex(v["fvk"]);
    util::ByteReader reader(bytes);
    if (v["ok"]) {
      FullViewingKey k = FullViewingKey::read(reader);
      EXPECT_EQ(to_hex(k.to_bytes()), v["fvk"].get<std::string>());
    } else {
      EXPECT_EQ(error_of([&] { FullViewingKey::read(reader); }), v["error"].get<std::string>());
    }
  }
}

TEST(KeyTypes, RoundTripsAndShortInput) {
  ExpandedSpendingKey expsk = sample_expsk();
  FullViewingKey fvk = FullViewingKey::from_expanded_spending_key(expsk);
  // This first try uses the same all-zero diversifier as d, so the loop below can step to the next
  // one before trying again.
  auto address = fvk.vk.to_payment_address(Diversifier{});
  Diversifier d{};
  // Walk diversifiers until one has a g_d (about half do).
  while (!address) {
    ++d.bytes[0];
    address = fvk.vk.to_payment_address(d);
  }

  // One generic check for the three structures. It compares both the value and its bytes, since
  // equality alone would not notice a field that is written differently from how it was read.
  auto check = [](auto value, auto read) {
    auto bytes = value.to_bytes();
    util::Bytes extended(bytes.begin(), bytes.end());
    extended.push_back(0xAA);  // bytes after the structure stay unread
    util::ByteReader reader(extended);
    EXPECT_EQ(read(reader), value);
    EXPECT_EQ(reader.remaining(), 1u);
    util::ByteReader again(extended);
    EXPECT_EQ(read(again).to_bytes(), bytes);

    util::ByteReader short_reader(util::ByteSpan(bytes.data(), bytes.size() - 1));
    EXPECT_EQ(error_of([&] { read(short_reader); }), "failed to fill whole buffer");

    // A sink one byte too small must fail with nothing written: the write either fits whole or
    // leaves the writer's position at 0.
    util::Bytes sink(bytes.size() - 1);
    util::FixedWriter small(sink);
    EXPECT_EQ(error_of([&] { value.write(small); }), "failed to write whole buffer");
    EXPECT_EQ(small.written(), 0u);
  };
  check(expsk, [](util::ByteReader& r) { return ExpandedSpendingKey::read(r); });
  check(fvk, [](util::ByteReader& r) { return FullViewingKey::read(r); });
  check(*address, [](util::ByteReader& r) { return PaymentAddress::read(r); });
}

TEST(KeyTypes, DerivedViewingKeyConsistency) {
  ExpandedSpendingKey expsk = sample_expsk();
  ProofGenerationKey pgk = expsk.proof_generation_key();
  FullViewingKey fvk = FullViewingKey::from_expanded_spending_key(expsk);
  // Two routes to one viewing key: through the proof generation key and straight from the expanded
  // key.
  EXPECT_EQ(pgk.to_viewing_key(), fvk.vk);
  EXPECT_EQ(fvk.ovk, expsk.ovk);
  EXPECT_EQ(pgk.nsk, expsk.nsk);
}

TEST(KeyTypes, PrfExpandAndToScalar) {
  // The split form is the same hash as the concatenated one.
  std::array<std::uint8_t, 32> key{};
  key[3] = 9;
  // The leading 0x11 is the byte that the split form takes as a separate argument; the remaining 1
  // to 5 are cut unevenly into two parts to show that the boundaries do not enter the hash.
  util::Bytes t = {0x11, 1, 2, 3, 4, 5};
  util::Bytes a = {1, 2}, b = {3, 4, 5};
  EXPECT_EQ(prf_expand(key, t), prf_expand(key, 0x11, {a, b}));

  std::array<std::uint8_t, 64> zero{};
  EXPECT_TRUE(fields::Fs::to_scalar(zero).is_zero());
  // (2^512 - 1) mod s, computed with arbitrary-precision integers.
  std::array<std::uint8_t, 64> ones;
  // The widest possible input, so it must be reduced modulo the order rather than rejected or cut
  // off.
  ones.fill(0xFF);
  EXPECT_EQ(to_hex(fields::Fs::to_scalar(ones).to_bytes()),
            "3077e595a49a716726fce39cf0ceb051a5e926c0fab7da698876128d7b54f604");
}

TEST(KeyTypes, IvkClearsTopFiveBits) {
  std::array<std::uint8_t, 32> digest;
  digest.fill(0xFF);
  auto ivk = ivk_from_digest(digest).to_bytes();
  // Byte 31 is the most significant one, and 0xFF without its top five bits is 0x07. The result
  // stays below 2^251 and so below the Fs order, which begins 0x0e7d, while the lower bytes are
  // untouched.
  EXPECT_EQ(ivk[31], 0x07);
  EXPECT_EQ(ivk[0], 0xFF);
}

TEST(KeyTypes, InvalidDiversifierGivesNoAddress) {
  FullViewingKey fvk = FullViewingKey::from_expanded_spending_key(sample_expsk());
  const auto vectors = test::load_vector("keys.json");
  for (const auto& c : vectors["diversifiers"]["candidates"]) {
    Diversifier d;
    auto bytes = from_hex(c["diversifier"]);
    std::copy(bytes.begin(), bytes.end(), d.bytes.begin());
    // to_payment_address must report failure exactly when g_d has no point; a mismatch would give
    // addresses that cannot be used, or refuse usable ones.
    EXPECT_EQ(d.g_d().has_value(), c["valid"].get<bool>());
    EXPECT_EQ(fvk.vk.to_payment_address(d).has_value(), c["valid"].get<bool>());
  }
}

}  // namespace
}  // namespace kvolt::keys
