// The Bech32 text forms of payment addresses and extended keys (test network
// only). Text is produced in lower case; decoding accepts all-upper-case text.
#pragma once

#include <string>
#include <string_view>

#include "keys/address.hpp"
#include "keys/extended_key.hpp"

namespace kvolt::keys {

inline constexpr std::string_view kPaymentAddressHrp = "ktestquorvel";
inline constexpr std::string_view kExtendedFullViewingKeyHrp = "kxviewtestquorvel";
inline constexpr std::string_view kExtendedSpendingKeyHrp = "secret-extended-key-test";

// Bech32 of the byte encoding under hrp (which must not be empty: internal
// failure "hrp is not empty").
std::string encode_payment_address(std::string_view hrp, const PaymentAddress& address);
std::string encode_extended_full_viewing_key(std::string_view hrp, const ExtendedFullViewingKey& xfvk);
std::string encode_extended_spending_key(std::string_view hrp, const ExtendedSpendingKey& xsk);

// Decoders: parse Bech32, require the human-readable part to equal hrp
// ("Invalid HRP"), regroup without padding, then read the structure; bytes
// after it are ignored. Every failure throws WalletError with the Bech32 or
// reader text ("invalid checksum", "mixed-case strings not allowed",
// "invalid padding", "failed to fill whole buffer", "pk_d is not prime order",
// "ak not of prime order", "... is not an element of the field", ...).
PaymentAddress decode_payment_address(std::string_view hrp, std::string_view text);
ExtendedFullViewingKey decode_extended_full_viewing_key(std::string_view hrp, std::string_view text);
ExtendedSpendingKey decode_extended_spending_key(std::string_view hrp, std::string_view text);

}  // namespace kvolt::keys
