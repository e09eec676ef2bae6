// The expanded spending key derived from a 32-byte spending key, and the proof
// generation key handed to the prover for each spend.
//
// ExpandedSpendingKey bytes (96): ask (0-31), nsk (32-63), ovk (64-95);
// scalars little-endian canonical.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "fields/fields.hpp"
#include "jubjub/edwards.hpp"
#include "keys/viewing_key.hpp"
#include "util/bytes.hpp"

namespace kvolt::keys {

inline constexpr std::size_t kExpandedSpendingKeyBytes = 96;

struct ProofGenerationKey {
  jubjub::PrimeOrderPoint ak;
  fields::Fs nsk;

  // (ak, [nsk] G_proof).
  ViewingKey to_viewing_key() const;

  bool operator==(const ProofGenerationKey&) const = default;
};

struct ExpandedSpendingKey {
  fields::Fs ask;  // spend authorising key
  fields::Fs nsk;  // nullifier private key
  OutgoingViewingKey ovk{};

  // ask = to_scalar(prf_expand(sk, [0])), nsk = to_scalar(prf_expand(sk, [1])),
  // ovk = prf_expand(sk, [2])[0..32].
  static ExpandedSpendingKey from_spending_key(std::span<const std::uint8_t, 32> sk);

  // ([ask] G_spend, nsk).
  ProofGenerationKey proof_generation_key() const;

  std::array<std::uint8_t, kExpandedSpendingKeyBytes> to_bytes() const;
  void write(util::ByteWriter& writer) const;
  // Into a fixed sink: throws "failed to write whole buffer" and writes nothing
  // when the sink lacks room for all of it.
  void write(util::FixedWriter& writer) const;

  // Reads ask and nsk (each must be below the Fs order, else fields::NotInField
  // "0x... is not an element of the field") and ovk; short input fails with
  // "failed to fill whole buffer".
  static ExpandedSpendingKey read(util::ByteReader& reader);

  bool operator==(const ExpandedSpendingKey&) const = default;
};

}  // namespace kvolt::keys
