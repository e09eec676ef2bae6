/*
 * Pins note building, commitments and nullifiers to stored hex vectors, then checks how they
 * respond when one input changes. Hex from the JSON passes through the two helpers to become
 * points and addresses, create_note combines an address, a value and a scalar, and each derived
 * quantity is compared as hex. The second test makes its own keys from a fixed seed, so it needs
 * no vector file.
 */
#include <gtest/gtest.h>

#include <string>

#include "keys/extended_key.hpp"
#include "keys/test_helpers.hpp"
#include "notes/note.hpp"

namespace kvolt::notes {
namespace {

using test::from_hex;
using test::to_hex;

jubjub::PrimeOrderPoint point_from_hex(const std::string& hex) {
  auto bytes = from_hex(hex);
  auto p = jubjub::EdwardsPoint::from_bytes(bytes).check_prime_order();
  EXPECT_TRUE(p) << hex;
  // EXPECT_TRUE only records the failure, so a default point is returned to let the calling test
  // run on and report its other mismatches.
  return p.value_or(jubjub::PrimeOrderPoint{});
}

keys::PaymentAddress address_from_hex(const std::string& hex) {
  auto bytes = from_hex(hex);
  util::ByteReader reader(bytes);
  return keys::PaymentAddress::read(reader);
}

TEST(Note, Vectors) {
  const auto vectors = test::load_vector("notes.json");
  for (const auto& v : vectors["notes"]) {
    SCOPED_TRACE(v["rcm_label"].get<std::string>());
    keys::PaymentAddress address = address_from_hex(v["address"]);
    EXPECT_EQ(to_hex(address.diversifier.bytes), v["diversifier"].get<std::string>());
    fields::Fs rcm = test::labelled_scalar(v["rcm_label"]);
    EXPECT_EQ(to_hex(rcm.to_bytes()), v["rcm"].get<std::string>());
    auto note = create_note(address, std::stoull(v["value"].get<std::string>()), rcm);
    ASSERT_TRUE(note);
    EXPECT_EQ(to_hex(note->g_d.to_bytes()), v["g_d"].get<std::string>());
    EXPECT_EQ(to_hex(note->pk_d.to_bytes()), v["pk_d"].get<std::string>());
    EXPECT_EQ(to_hex(note->commitment_preimage()), v["preimage"].get<std::string>());
    EXPECT_EQ(to_hex(note->commitment_point().to_bytes()), v["commitment_point"].get<std::string>());
    EXPECT_EQ(to_hex(note->cm().to_bytes()), v["cmu"].get<std::string>());
    for (const auto& n : v["nullifiers"]) {
      // Only nk comes from the vector. The first point is left default, so the expected nullifier
      // has to come out without a real value there.
      keys::ViewingKey vk{jubjub::PrimeOrderPoint{}, point_from_hex(n["nk"])};
      EXPECT_EQ(to_hex(note->nf(vk, std::stoull(n["position"].get<std::string>()))), n["nf"].get<std::string>())
          << "position " << n["position"];
    }
  }
}

TEST(Note, CommitmentAndNullifierInputs) {
  const util::Bytes seed(32, 9);
  auto vk0 = keys::ExtendedFullViewingKey::from_spending_key(keys::account_spending_key(seed, 0)).fvk.vk;
  auto vk1 = keys::ExtendedFullViewingKey::from_spending_key(keys::account_spending_key(seed, 1)).fvk.vk;
  // Some diversifiers have no g_d, so the first byte is stepped up from 0 until one does; the
  // address below is dereferenced unchecked and relies on this.
  keys::Diversifier d{};
  while (!d.g_d()) ++d.bytes[0];
  keys::PaymentAddress address = *vk0.to_payment_address(d);

  Note a = *create_note(address, 0xFFFFFFFFFFFFFFFFull, fields::Fs::from_u64(1));
  // Differs from a only in the scalar, 2 instead of 1, so unequal commitments below must come from
  // it.
  Note b = *create_note(address, 0xFFFFFFFFFFFFFFFFull, fields::Fs::from_u64(2));
  auto preimage = a.commitment_preimage();
  // The preimage opens with the 64-bit value, so the maximum, 2^64 - 1, shows as eight ff bytes.
  EXPECT_EQ(to_hex(std::span(preimage).first(8)), "ffffffffffffffff");
  EXPECT_NE(a.cm(), b.cm());
  EXPECT_NE(a.nf(vk0, 0), a.nf(vk0, 1));
  EXPECT_NE(a.nf(vk0, 0), a.nf(vk1, 0));

  // cmu survives its 32-byte form.
  EXPECT_EQ(fields::Fr::from_bytes(a.cm().to_bytes()), a.cm());

  // The opposite search: stop at the first byte value without a g_d. Paired with a valid pk_d, the
  // diversifier is what makes create_note return nothing.
  keys::Diversifier invalid{};
  while (invalid.g_d()) ++invalid.bytes[0];
  EXPECT_FALSE(create_note(keys::PaymentAddress{invalid, address.pk_d}, 1, fields::Fs::one()));
}

}  // namespace
}  // namespace kvolt::notes
