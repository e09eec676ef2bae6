/*
 * Converts the byte fields of compact outputs into a field element and a curve point, and a
 * transaction's hash into a fixed array. The throwing and optional forms must accept the same
 * inputs, so a change to one belongs in the other.
 */
#include "compact/conversions.hpp"

#include <algorithm>

namespace kvolt::compact {

fields::Fr output_cmu(util::ByteSpan cmu) {
  util::ByteReader reader(cmu);
  return fields::Fr::read(reader);
}

jubjub::PrimeOrderPoint output_epk(util::ByteSpan epk) {
  const jubjub::EdwardsPoint p = jubjub::EdwardsPoint::from_bytes(epk);
  auto prime = p.check_prime_order_vartime();
  if (!prime) throw WalletError(kEpkNotPrimeOrder);
  return *prime;
}

std::optional<fields::Fr> try_output_cmu(util::ByteSpan cmu) {
  if (cmu.size() < 32) return std::nullopt;
  util::ByteReader reader(cmu);
  const auto repr = fields::Fr::read_repr(reader);
  // Strictly below: an integer equal to the modulus is refused, not reduced to zero.
  if (!(repr < fields::Fr::characteristic())) return std::nullopt;
  return fields::Fr::from_canonical(repr);
}

std::optional<jubjub::EdwardsPoint> try_output_epk_point(util::ByteSpan epk) {
  if (epk.size() < 32) return std::nullopt;
  // decode gets exactly 32 bytes; longer input is cut here, after the size check has ruled out
  // shorter input.
  std::array<std::uint8_t, 32> bytes;
  std::copy(epk.begin(), epk.begin() + 32, bytes.begin());
  return jubjub::EdwardsPoint::decode(bytes);
}

std::optional<jubjub::PrimeOrderPoint> try_output_epk(util::ByteSpan epk) {
  const std::optional<jubjub::EdwardsPoint> p = try_output_epk_point(epk);
  if (!p) return std::nullopt;
  return p->check_prime_order_vartime();
}

std::array<std::uint8_t, 32> tx_id(const CompactTx& tx) {
  // Must precede the copy, as out has room for 32 bytes only.
  ensure(tx.hash.size() == 32, "compact transaction hash is 32 bytes");
  std::array<std::uint8_t, 32> out;
  std::copy(tx.hash.begin(), tx.hash.end(), out.begin());
  return out;
}

}  // namespace kvolt::compact
