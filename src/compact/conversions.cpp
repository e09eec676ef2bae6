#include "compact/conversions.hpp"

#include <algorithm>

namespace kvolt::compact {

fields::Fr output_cmu(const CompactOutput& output) {
  util::ByteReader reader(output.cmu);
  return fields::Fr::read(reader);
}

jubjub::PrimeOrderPoint output_epk(const CompactOutput& output) {
  const jubjub::EdwardsPoint p = jubjub::EdwardsPoint::from_bytes(output.epk);
  auto prime = p.check_prime_order();
  if (!prime) throw WalletError(kEpkNotPrimeOrder);
  return *prime;
}

std::array<std::uint8_t, 32> tx_id(const CompactTx& tx) {
  ensure(tx.hash.size() == 32, "compact transaction hash is 32 bytes");
  std::array<std::uint8_t, 32> out;
  std::copy(tx.hash.begin(), tx.hash.end(), out.begin());
  return out;
}

}  // namespace kvolt::compact
