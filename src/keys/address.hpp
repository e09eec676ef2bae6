// Diversifiers and diversified payment addresses.
//
// PaymentAddress bytes (43): diversifier (0-10), pk_d encoding (11-42).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "jubjub/edwards.hpp"
#include "util/bytes.hpp"

namespace kvolt::keys {

inline constexpr std::size_t kDiversifierBytes = 11;
inline constexpr std::size_t kPaymentAddressBytes = 43;

struct Diversifier {
  std::array<std::uint8_t, kDiversifierBytes> bytes{};

  // The diversified base: group hash of the 11 bytes under "Kvolt_gd"; absent
  // for an invalid diversifier. Recomputed on every call.
  std::optional<jubjub::PrimeOrderPoint> g_d() const;

  bool operator==(const Diversifier&) const = default;
};

struct PaymentAddress {
  Diversifier diversifier;
  // Transmission key [ivk] g_d.
  jubjub::PrimeOrderPoint pk_d;

  std::array<std::uint8_t, kPaymentAddressBytes> to_bytes() const;
  void write(util::ByteWriter& writer) const;
  // Into a fixed sink: throws "failed to write whole buffer" and writes nothing
  // when the sink lacks room for all of it.
  void write(util::FixedWriter& writer) const;

  // Reads 11 diversifier bytes and a point; the point's decoding errors pass
  // through ("y is not in field", "not on curve"), a point outside the
  // prime-order subgroup fails with "pk_d is not prime order", short input with
  // "failed to fill whole buffer". The diversifier need not have a g_d.
  static PaymentAddress read(util::ByteReader& reader);

  bool operator==(const PaymentAddress&) const = default;
};

}  // namespace kvolt::keys
