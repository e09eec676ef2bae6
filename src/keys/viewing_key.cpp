/*
 * Derives the incoming viewing key and payment addresses from the points ak and nk, and converts
 * full viewing keys to and from bytes. A full viewing key comes either from an expanded spending
 * key, by way of its proof generation key, or from read, which checks both points.
 */
#include "keys/viewing_key.hpp"

#include "keys/spending_key.hpp"
#include "primitives/blake2.hpp"

namespace kvolt::keys {

fields::Fs ivk_from_digest(std::array<std::uint8_t, 32> digest) {
  // The last byte is the most significant: 0xFF becomes 0x07, leaving 31 * 8 + 3 = 251 bits.
  digest[31] &= 0x07;  // below 2^251 < s, so the conversion always succeeds
  try {
    return fields::Fs::from_bytes(digest);
  } catch (const fields::NotInField&) {
    // Unreachable after the mask, so it reports a broken invariant and not bad input.
    internal_failure("should be a valid scalar");
  }
}

fields::Fs ViewingKey::ivk() const {
  std::array<std::uint8_t, 64> preimage;
  auto a = ak.to_bytes();
  auto n = nk.to_bytes();
  std::copy(a.begin(), a.end(), preimage.begin());
  std::copy(n.begin(), n.end(), preimage.begin() + 32);
  return ivk_from_digest(primitives::blake2s_256("Kvoltivk", preimage));
}

std::optional<PaymentAddress> ViewingKey::to_payment_address(const Diversifier& d) const {
  auto g_d = d.g_d();
  // Tested before ivk() is computed, so a diversifier without a base point costs no hash or
  // multiplication.
  if (!g_d) return std::nullopt;
  return PaymentAddress{d, g_d->mul(ivk())};
}

FullViewingKey FullViewingKey::from_expanded_spending_key(const ExpandedSpendingKey& expsk) {
  return FullViewingKey{expsk.proof_generation_key().to_viewing_key(), expsk.ovk};
}

std::array<std::uint8_t, kFullViewingKeyBytes> FullViewingKey::to_bytes() const {
  std::array<std::uint8_t, kFullViewingKeyBytes> out;
  auto a = vk.ak.to_bytes();
  auto n = vk.nk.to_bytes();
  std::copy(a.begin(), a.end(), out.begin());
  std::copy(n.begin(), n.end(), out.begin() + 32);
  std::copy(ovk.begin(), ovk.end(), out.begin() + 64);
  return out;
}

void FullViewingKey::write(util::ByteWriter& writer) const { writer.write(to_bytes()); }

void FullViewingKey::write(util::FixedWriter& writer) const { writer.write(to_bytes()); }

FullViewingKey FullViewingKey::read(util::ByteReader& reader) {
  // A point can decode and still lie outside the prime-order subgroup, hence the separate check
  // before it is stored as a PrimeOrderPoint.
  auto ak = jubjub::EdwardsPoint::read(reader).check_prime_order();
  if (!ak) throw WalletError("ak not of prime order");
  auto nk = jubjub::EdwardsPoint::read(reader).check_prime_order();
  if (!nk) throw WalletError("nk not of prime order");
  auto ovk = reader.read_array<32>();
  return FullViewingKey{ViewingKey{*ak, *nk}, ovk};
}

}  // namespace kvolt::keys
