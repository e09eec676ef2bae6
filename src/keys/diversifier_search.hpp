// Finding an account's payment addresses: FF1-AES-256 (radix 2, key dk, empty
// tweak) maps an 88-bit diversifier index to a candidate diversifier; the
// search walks the indices upwards until a candidate has a diversified base.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "keys/address.hpp"
#include "keys/extended_key.hpp"

namespace kvolt::keys {

struct DiversifierIndex {
  // Little-endian 88-bit counter; all zero is the default index.
  std::array<std::uint8_t, kDiversifierBytes> bytes{};

  // Adds one with carry from byte 0 upwards. Returns false, leaving every byte
  // zero, when the counter was all 0xFF (the index space is exhausted).
  bool increment();

  bool operator==(const DiversifierIndex&) const = default;
};

// The candidate diversifier of index j under diversifier key dk (valid or not).
Diversifier diversifier_candidate(const DiversifierKey& dk, const DiversifierIndex& j);

struct FoundAddress {
  DiversifierIndex index;
  PaymentAddress address;
};

// The first index from start upwards whose candidate has a g_d, with its
// address under xfvk's viewing key. Absent when the index space runs out.
std::optional<FoundAddress> find_address(const ExtendedFullViewingKey& xfvk, DiversifierIndex start);

// find_address from the all-zero index. An exhausted search is an internal
// failure (it cannot happen for any real key: half of all candidates are valid).
FoundAddress default_address(const ExtendedFullViewingKey& xfvk);

}  // namespace kvolt::keys
