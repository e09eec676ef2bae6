// Viewing keys: what lets a wallet see (but not spend) an account's notes.
//
// FullViewingKey bytes (96): ak (0-31), nk (32-63), ovk (64-95).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "fields/fields.hpp"
#include "jubjub/edwards.hpp"
#include "keys/address.hpp"
#include "util/bytes.hpp"

namespace kvolt::keys {

inline constexpr std::size_t kFullViewingKeyBytes = 96;

using OutgoingViewingKey = std::array<std::uint8_t, 32>;

struct ViewingKey {
  jubjub::PrimeOrderPoint ak;  // spend validating key [ask] G_spend
  jubjub::PrimeOrderPoint nk;  // nullifier deriving key [nsk] G_proof

  // Incoming viewing key: BLAKE2s-256("Kvoltivk", ak || nk) with the top five
  // bits cleared, as an Fs element below 2^251.
  fields::Fs ivk() const;

  // (d, [ivk] g_d); absent when d has no g_d.
  std::optional<PaymentAddress> to_payment_address(const Diversifier& d) const;

  bool operator==(const ViewingKey&) const = default;
};

struct ExpandedSpendingKey;

struct FullViewingKey {
  ViewingKey vk;
  OutgoingViewingKey ovk{};

  // ak = [ask] G_spend, nk = [nsk] G_proof, ovk copied.
  static FullViewingKey from_expanded_spending_key(const ExpandedSpendingKey& expsk);

  std::array<std::uint8_t, kFullViewingKeyBytes> to_bytes() const;
  void write(util::ByteWriter& writer) const;
  // Into a fixed sink: throws "failed to write whole buffer" and writes nothing
  // when the sink lacks room for all of it.
  void write(util::FixedWriter& writer) const;

  // Reads ak, nk (each a point in the prime-order subgroup, else
  // "ak not of prime order" / "nk not of prime order"; point decoding errors
  // pass through) and ovk; short input fails with "failed to fill whole buffer".
  static FullViewingKey read(util::ByteReader& reader);

  bool operator==(const FullViewingKey&) const = default;
};

// ivk from the 32-byte digest: clears bits 251..255 and converts; exposed for
// the edge case of a digest ending in 0xFF.
fields::Fs ivk_from_digest(std::array<std::uint8_t, 32> digest);

}  // namespace kvolt::keys
