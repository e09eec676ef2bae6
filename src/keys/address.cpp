/*
 * Converts diversified payment addresses to and from their byte form and derives a diversifier's
 * base point. Both write overloads send the whole address in one call, so a fixed sink has a
 * single length to accept or refuse.
 */
#include "keys/address.hpp"

#include <algorithm>

#include "jubjub/group_hash.hpp"

namespace kvolt::keys {

std::optional<jubjub::PrimeOrderPoint> Diversifier::g_d() const {
  return jubjub::group_hash(bytes, jubjub::kDiversifierPersonalization);
}

std::array<std::uint8_t, kPaymentAddressBytes> PaymentAddress::to_bytes() const {
  std::array<std::uint8_t, kPaymentAddressBytes> out;
  std::copy(diversifier.bytes.begin(), diversifier.bytes.end(), out.begin());
  auto pk = pk_d.to_bytes();
  std::copy(pk.begin(), pk.end(), out.begin() + kDiversifierBytes);
  return out;
}

void PaymentAddress::write(util::ByteWriter& writer) const { writer.write(to_bytes()); }

void PaymentAddress::write(util::FixedWriter& writer) const { writer.write(to_bytes()); }

PaymentAddress PaymentAddress::read(util::ByteReader& reader) {
  Diversifier d{reader.read_array<kDiversifierBytes>()};
  // Decoding alone accepts curve points outside the prime-order subgroup, hence the separate
  // check.
  auto pk_d = jubjub::EdwardsPoint::read(reader).check_prime_order();
  if (!pk_d) throw WalletError("pk_d is not prime order");
  return PaymentAddress{d, *pk_d};
}

}  // namespace kvolt::keys
