// The diversified base g_d of an address as a circuit witness value.
#pragma once

#include <optional>

#include "jubjub/edwards.hpp"
#include "keys/address.hpp"

namespace kvolt::circuit {

// g_d of the address's diversifier; absent when there is no address or the
// diversifier has no diversified base (the witness then fails with
// AssignmentMissing where a value is needed).
inline std::optional<jubjub::EdwardsPoint> diversified_base(const std::optional<keys::PaymentAddress>& address) {
  if (!address) return std::nullopt;
  std::optional<jubjub::PrimeOrderPoint> g_d = address->diversifier.g_d();
  if (!g_d) return std::nullopt;
  return jubjub::EdwardsPoint(*g_d);
}

}  // namespace kvolt::circuit
