// FF1 format-preserving encryption (NIST SP 800-38G) over AES-256.
//
// The cipher is generic over the radix; the wallet uses radix 2 with an empty
// tweak to turn an 88-bit diversifier index into a candidate diversifier
// (encrypt_bits). Parameter violations (radix outside 2..2^16, a length below
// the minimum radix^n >= 10^6 or above 2^32 - 1, a numeral >= radix, a tweak
// longer than 2^32 - 1) are caller bugs and raise internal failures.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "primitives/aes.hpp"

namespace kvolt::primitives {

class Ff1 {
 public:
  // Ff1 keys the cipher; requires 2 <= radix <= 65536. Cannot otherwise fail.
  Ff1(std::span<const std::uint8_t, 32> key, std::uint32_t radix);

  std::uint32_t radix() const { return radix_; }

  // encrypt returns FF1.Encrypt(K, tweak, numerals): as many numerals as given,
  // each below radix. Requires every input numeral < radix and a valid length.
  std::vector<std::uint32_t> encrypt(std::span<const std::uint32_t> numerals,
                                     std::span<const std::uint8_t> tweak) const;

  // encrypt_bits: radix-2 FF1 with an empty tweak over the bits of `bytes`,
  // taken byte 0 first and least significant bit first within each byte; the
  // output numerals are packed back the same way. Requires radix() == 2 and
  // at least 3 bytes (20 bits). Returns bytes.size() bytes.
  std::vector<std::uint8_t> encrypt_bits(std::span<const std::uint8_t> bytes) const;

 private:
  Aes256 aes_;
  std::uint32_t radix_;
};

}  // namespace kvolt::primitives
