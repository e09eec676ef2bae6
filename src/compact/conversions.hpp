// From compact-output bytes to the values the scanner computes with. A failed
// conversion is not an error of the scan: the scanner skips that output.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "compact/compact_formats.hpp"
#include "fields/fields.hpp"
#include "jubjub/edwards.hpp"

namespace kvolt::compact {

inline constexpr const char* kEpkNotPrimeOrder = "epk is not prime order";

// output_cmu reads the first 32 bytes of output.cmu as a little-endian
// integer (bytes after the 32nd are ignored) and returns it as an Fr element.
// Throws WalletError("failed to fill whole buffer") for fewer than 32 bytes
// and fields::NotInField when the integer is not below the modulus.
fields::Fr output_cmu(util::ByteSpan cmu);
inline fields::Fr output_cmu(const CompactOutput& output) { return output_cmu(output.cmu); }

// output_epk decodes output.epk as a compressed Jubjub point (its first 32
// bytes) and requires it to be in the prime-order subgroup. Throws
// "failed to fill whole buffer", jubjub::PointDecodeError, or
// WalletError(kEpkNotPrimeOrder).
jubjub::PrimeOrderPoint output_epk(util::ByteSpan epk);
inline jubjub::PrimeOrderPoint output_epk(const CompactOutput& output) { return output_epk(output.epk); }

// The same conversions without exceptions (a hostile block may hold millions
// of outputs that do not convert): absent exactly when the throwing form
// throws.
std::optional<fields::Fr> try_output_cmu(util::ByteSpan cmu);
std::optional<jubjub::PrimeOrderPoint> try_output_epk(util::ByteSpan epk);
// The first step of try_output_epk: the decoded point, its order not yet
// checked (a caller checks many at once, jubjub::batch::check_prime_order_vartime).
std::optional<jubjub::EdwardsPoint> try_output_epk_point(util::ByteSpan epk);

// tx_id returns the transaction id carried in tx.hash. Requires exactly 32
// bytes; any other length is an internal failure.
std::array<std::uint8_t, 32> tx_id(const CompactTx& tx);

}  // namespace kvolt::compact
