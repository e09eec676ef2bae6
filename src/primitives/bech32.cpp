// BIP 173: checksum polymod over GF(32), human-readable-part expansion,
// alphabet "qpzry9x8gf2tvdw0s3jn54khce6mua7l", constant 1.
#include "primitives/bech32.hpp"

#include <array>

#include "util/error.hpp"

namespace kvolt::primitives {
namespace {

constexpr char kAlphabet[] = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
// Six 5-bit characters carry exactly the 30 bits that polymod returns.
constexpr std::size_t kChecksumLen = 6;

// Inverts kAlphabet at compile time, with -1 for characters outside it. Only lower-case letters
// have entries, so a caller must lower the character first, and must keep the index below 128.
constexpr std::array<std::int8_t, 128> make_reverse() {
  std::array<std::int8_t, 128> rev{};
  for (auto& r : rev) r = -1;
  for (int i = 0; i < 32; ++i) rev[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return rev;
}
constexpr std::array<std::int8_t, 128> kReverse = make_reverse();

// Keeps a 30-bit remainder. Each step shifts in one 5-bit value, and each set bit among the five
// shifted out folds in its generator word.
std::uint32_t polymod(std::span<const std::uint8_t> values, std::uint32_t chk = 1) {
  constexpr std::uint32_t kGen[5] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
  for (std::uint8_t v : values) {
    const std::uint32_t top = chk >> 25;
    // Masking to 25 bits before the shift keeps the state within 30 bits; top holds the five bits
    // dropped here.
    chk = ((chk & 0x1ffffff) << 5) ^ v;
    for (int i = 0; i < 5; ++i) {
      if ((top >> i) & 1) chk ^= kGen[i];
    }
  }
  return chk;
}

// hrp high bits, 0, hrp low bits, then values.
std::vector<std::uint8_t> checksum_input(std::string_view hrp, std::span<const std::uint8_t> values) {
  std::vector<std::uint8_t> out;
  out.reserve(hrp.size() * 2 + 1 + values.size() + kChecksumLen);
  // For "a" (97) the expansion is 3, 0, 1: 97 >> 5, the separator, then 97 & 31.
  for (char c : hrp) out.push_back(static_cast<std::uint8_t>(c) >> 5);
  out.push_back(0);
  for (char c : hrp) out.push_back(static_cast<std::uint8_t>(c) & 31);
  out.insert(out.end(), values.begin(), values.end());
  return out;
}

char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

[[noreturn]] void fail(const std::string& text) { throw WalletError(text); }

}  // namespace

std::string bech32_encode(std::string_view hrp, std::span<const std::uint8_t> values) {
  if (hrp.empty()) internal_failure("hrp is not empty");
  std::string lower;
  lower.reserve(hrp.size());
  for (char c : hrp) {
    const auto b = static_cast<unsigned char>(c);
    ensure(b >= 33 && b <= 126, "hrp characters in 33..126");
    lower.push_back(to_lower(c));
  }
  for (auto v : values) ensure(v < 32, "Bech32 values below 32");

  std::vector<std::uint8_t> input = checksum_input(lower, values);
  // Six zeros stand where the checksum will go. The XOR with 1 then makes the polymod of the
  // finished string 1, which is what bech32_decode tests.
  input.insert(input.end(), kChecksumLen, 0);
  const std::uint32_t mod = polymod(input) ^ 1;

  std::string out = lower;
  out.reserve(lower.size() + 1 + values.size() + kChecksumLen);
  out.push_back('1');
  for (auto v : values) out.push_back(kAlphabet[v]);
  // Takes the 30 bits from the top, five at a time: shift 25 for the first character, 0 for the
  // last.
  for (std::size_t i = 0; i < kChecksumLen; ++i) out.push_back(kAlphabet[(mod >> (5 * (5 - i))) & 31]);
  return out;
}

Bech32Decoded bech32_decode(std::string_view text) {
  if (text.size() < 8) fail("invalid length");
  // The last '1' is the separator, since the human-readable part may contain '1' but the data
  // alphabet does not.
  const std::size_t sep = text.rfind('1');
  if (sep == std::string_view::npos) fail("missing human-readable separator, \"1\"");
  if (sep == 0 || text.size() - sep - 1 < kChecksumLen) fail("invalid length");

  bool has_lower = false;
  bool has_upper = false;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // This check also keeps every byte below 128, the size of kReverse, for the lookup further
    // down.
    if (b < 33 || b > 126) fail("invalid character (code=" + std::to_string(b) + ")");
    has_lower |= (c >= 'a' && c <= 'z');
    has_upper |= (c >= 'A' && c <= 'Z');
  }
  // Must come before the lowering below, which would hide a mix of cases.
  if (has_lower && has_upper) fail("mixed-case strings not allowed");

  Bech32Decoded out;
  out.hrp.reserve(sep);
  for (char c : text.substr(0, sep)) out.hrp.push_back(to_lower(c));
  out.data.reserve(text.size() - sep - 1);
  for (char c : text.substr(sep + 1)) {
    const std::int8_t v = kReverse[static_cast<unsigned char>(to_lower(c))];
    if (v < 0) fail("invalid character (code=" + std::to_string(static_cast<unsigned char>(c)) + ")");
    out.data.push_back(static_cast<std::uint8_t>(v));
  }
  // The data still includes its checksum here, as polymod needs it; it is cut off only after the
  // test. The length check above ensures there are six values to remove.
  if (polymod(checksum_input(out.hrp, out.data)) != 1) fail("invalid checksum");
  out.data.resize(out.data.size() - kChecksumLen);
  return out;
}

std::vector<std::uint8_t> convert_bits(std::span<const std::uint8_t> values, unsigned from, unsigned to,
                                       bool pad) {
  ensure(from >= 1 && from <= 8 && to >= 1 && to <= 8, "bit widths in 1..8");
  const std::uint32_t max_out = (1u << to) - 1;
  std::uint32_t acc = 0;
  unsigned bits = 0;
  std::vector<std::uint8_t> out;
  out.reserve((values.size() * from + to - 1) / to);
  for (std::uint8_t v : values) {
    if ((v >> from) != 0) fail("invalid data point (" + std::to_string(v) + ")");
    // Fewer than `to` bits, so at most 7, are left from the previous round. With up to 8 new ones
    // acc stays within 15 bits.
    acc = (acc << from) | v;
    bits += from;
    while (bits >= to) {
      bits -= to;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & max_out));
    }
    acc &= (1u << bits) - 1;  // keep only the bits not yet emitted
  }
  // Regrouping the byte 255 from 8 to 5 bits emits 31 and leaves three one-bits, padded to 28.
  // Going back, 31 and 28 give 255 and two zero bits, which pass the check without pad.
  if (pad) {
    if (bits > 0) out.push_back(static_cast<std::uint8_t>((acc << (to - bits)) & max_out));
  } else if (bits >= from || ((acc << (to - bits)) & max_out) != 0) {
    fail("invalid padding");
  }
  return out;
}

std::string bech32_encode_bytes(std::string_view hrp, std::span<const std::uint8_t> bytes) {
  return bech32_encode(hrp, convert_bits(bytes, 8, 5, true));
}

std::vector<std::uint8_t> bech32_decode_bytes(std::string_view expected_hrp, std::string_view text) {
  Bech32Decoded decoded = bech32_decode(text);
  // bech32_decode returns the prefix in lower case, so an expected_hrp with upper-case letters
  // never matches.
  if (decoded.hrp != expected_hrp) fail("Invalid HRP");
  return convert_bits(decoded.data, 5, 8, false);
}

}  // namespace kvolt::primitives
