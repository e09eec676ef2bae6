/*
 * Turns payment addresses and extended keys into Bech32 text and back. Encoding serialises the
 * structure with its own to_bytes and passes the result to the Bech32 layer. Decoding runs the
 * other way through one shared template, so the three decoders differ just in the type whose read
 * parses the bytes.
 */
#include "keys/key_encoding.hpp"

#include "primitives/bech32.hpp"

namespace kvolt::keys {

namespace {

// T needs a static read(util::ByteReader&). The Bech32 step runs first, so an error from T::read
// means the text itself decoded under hrp.
template <class T>
T decode_with(std::string_view hrp, std::string_view text) {
  std::vector<std::uint8_t> bytes = primitives::bech32_decode_bytes(hrp, text);
  util::ByteReader reader(bytes);
  return T::read(reader);
}

}  // namespace

std::string encode_payment_address(std::string_view hrp, const PaymentAddress& address) {
  return primitives::bech32_encode_bytes(hrp, address.to_bytes());
}

std::string encode_extended_full_viewing_key(std::string_view hrp, const ExtendedFullViewingKey& xfvk) {
  return primitives::bech32_encode_bytes(hrp, xfvk.to_bytes());
}

std::string encode_extended_spending_key(std::string_view hrp, const ExtendedSpendingKey& xsk) {
  return primitives::bech32_encode_bytes(hrp, xsk.to_bytes());
}

PaymentAddress decode_payment_address(std::string_view hrp, std::string_view text) {
  return decode_with<PaymentAddress>(hrp, text);
}

ExtendedFullViewingKey decode_extended_full_viewing_key(std::string_view hrp, std::string_view text) {
  return decode_with<ExtendedFullViewingKey>(hrp, text);
}

ExtendedSpendingKey decode_extended_spending_key(std::string_view hrp, std::string_view text) {
  return decode_with<ExtendedSpendingKey>(hrp, text);
}

}  // namespace kvolt::keys
