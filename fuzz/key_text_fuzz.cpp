// The three Bech32 decoders of keys and addresses, and the raw Bech32 layer
// under them.
//
// Properties: failures carry the Bech32, reader, field or point texts only;
// a decoded value encodes back to text that decodes to the same value; when
// the text carries exactly the structure's bytes, that text is the input in
// lower case (Bech32 is canonical up to case); bech32_decode agrees with
// bech32_encode on everything it accepts.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "keys/key_encoding.hpp"
#include "primitives/bech32.hpp"

namespace kvolt::fuzz {
namespace {

constexpr Allowed kTexts[] = {
    exact("invalid length"),
    exact("missing human-readable separator, \"1\""),
    prefix("invalid character (code="),
    exact("mixed-case strings not allowed"),
    exact("invalid checksum"),
    prefix("invalid data point ("),
    exact("invalid padding"),
    exact("Invalid HRP"),
    exact("failed to fill whole buffer"),
    exact("pk_d is not prime order"),
    exact("ak not of prime order"),
    exact("nk not of prime order"),
    exact("y is not in field"),
    exact("not on curve"),
    suffix(" is not an element of the field"),
};

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Decodes with decode, re-encodes with encode, and checks the round trips.
template <class Decode, class Encode>
void round_trip(std::string_view hrp, std::string_view text, std::size_t structure_bytes, Decode decode,
                Encode encode) {
  decltype(decode(hrp, text)) value;
  try {
    value = decode(hrp, text);
  } catch (const WalletError& e) {
    check_message(kTexts, e.what(), "key text decoder");
    return;
  }
  const std::string again = encode(hrp, value);
  check(decode(hrp, again) == value, "re-encoded text decodes to another value");
  const auto carried = primitives::bech32_decode_bytes(hrp, text);
  check(carried.size() >= structure_bytes, "decoder accepted fewer bytes than the structure holds");
  if (carried.size() == structure_bytes) check(again == lower(text), "canonical text does not re-encode to itself");
}

void raw_bech32(std::string_view text) {
  primitives::Bech32Decoded d;
  try {
    d = primitives::bech32_decode(text);
  } catch (const WalletError& e) {
    check_message(kTexts, e.what(), "bech32_decode");
    return;
  }
  check(primitives::bech32_encode(d.hrp, d.data) == lower(text), "bech32 does not re-encode to its text");
}

}  // namespace
}  // namespace kvolt::fuzz

// Selector (mod 4): payment address, viewing key, spending key, raw Bech32.
// The selector's bit 2 swaps in another kind's human-readable part.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kvolt;
  using namespace kvolt::fuzz;
  const auto [selector, rest] = select(data, size);
  const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
  const bool other_hrp = (selector & 4) != 0;
  try {
    switch (selector % 4) {
      case 0:
        round_trip(other_hrp ? keys::kExtendedFullViewingKeyHrp : keys::kPaymentAddressHrp, text,
                   keys::kPaymentAddressBytes, keys::decode_payment_address, keys::encode_payment_address);
        break;
      case 1:
        round_trip(other_hrp ? keys::kExtendedSpendingKeyHrp : keys::kExtendedFullViewingKeyHrp, text,
                   keys::kExtendedKeyBytes, keys::decode_extended_full_viewing_key,
                   keys::encode_extended_full_viewing_key);
        break;
      case 2:
        round_trip(other_hrp ? keys::kPaymentAddressHrp : keys::kExtendedSpendingKeyHrp, text,
                   keys::kExtendedKeyBytes, keys::decode_extended_spending_key,
                   keys::encode_extended_spending_key);
        break;
      default:
        raw_bech32(text);
    }
  } catch (const std::exception& e) {
    property_failed(std::string("unexpected exception: ") + e.what());
  }
  return 0;
}
