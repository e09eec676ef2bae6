// Bech32 (BIP 173) strings without the 90-character limit, and the 8 <-> 5 bit
// regrouping that carries bytes in them.
//
// Decoding errors are WalletError with these texts:
//   "invalid length"                          fewer than 8 characters, empty
//                                             human-readable part, or fewer
//                                             than 6 data characters
//   "missing human-readable separator, \"1\"" no '1'
//   "invalid character (code=N)"              byte N (decimal) outside 33..126,
//                                             or a data character outside the
//                                             alphabet
//   "mixed-case strings not allowed"
//   "invalid checksum"
//   "invalid data point (V)"                  regrouping: V does not fit the
//                                             source width
//   "invalid padding"                         regrouping without padding: 5 or
//                                             more leftover bits, or non-zero ones
//   "Invalid HRP"                             bech32_decode_bytes: another
//                                             human-readable part than expected
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvolt::primitives {

struct Bech32Decoded {
  std::string hrp;                  // lower case
  std::vector<std::uint8_t> data;   // 5-bit values, checksum removed
};

// bech32_encode returns hrp (lower-cased), "1", the data characters and the
// six checksum characters, all lower case. Requires a non-empty hrp of
// characters 33..126 and values below 32 (internal failures otherwise:
// "hrp is not empty", ...).
std::string bech32_encode(std::string_view hrp, std::span<const std::uint8_t> values);

// bech32_decode parses any length of text; upper-case text decodes as its
// lower-case form. Throws WalletError with the texts above.
Bech32Decoded bech32_decode(std::string_view text);

// convert_bits regroups from-bit values into to-bit values, most significant
// bit first (1 <= from, to <= 8). With pad, a last partial group is filled with
// zero bits; without pad, leftover bits must be fewer than `from` and zero.
// Throws WalletError "invalid data point (V)" or "invalid padding".
std::vector<std::uint8_t> convert_bits(std::span<const std::uint8_t> values, unsigned from,
                                       unsigned to, bool pad);

// bech32_encode_bytes: bech32_encode(hrp, convert_bits(bytes, 8, 5, pad)).
std::string bech32_encode_bytes(std::string_view hrp, std::span<const std::uint8_t> bytes);

// bech32_decode_bytes decodes text, requires its human-readable part to equal
// expected_hrp byte for byte ("Invalid HRP"), and regroups the data into bytes
// without padding. Throws WalletError with the texts above.
std::vector<std::uint8_t> bech32_decode_bytes(std::string_view expected_hrp, std::string_view text);

}  // namespace kvolt::primitives
