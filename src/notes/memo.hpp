// The 512-byte memo carried in every note plaintext.
//
// A memo whose first byte is 0xF5 or above holds no text; 0xF6 followed by
// zeros is the memo that stands for "no memo".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "util/bytes.hpp"

namespace kvolt::notes {

inline constexpr std::size_t kMemoSize = 512;

struct Memo {
  std::array<std::uint8_t, kMemoSize> bytes{};

  // The memo that stands for no memo: 0xF6 then 511 zero bytes.
  static Memo empty();

  // Empty input gives empty(); 1..512 bytes are copied and zero-padded; a longer
  // input throws WalletError("memo is too long").
  static Memo from_bytes(util::ByteSpan input);

  // Absent when the first byte is 0xF5 or above; otherwise the bytes without
  // their trailing zeros, which must be valid UTF-8, else throws WalletError
  // with the decoder's message.
  std::optional<std::string> to_utf8() const;

  bool operator==(const Memo&) const = default;
};

// Checks that text is well-formed UTF-8 (no overlong forms, no surrogates, at
// most U+10FFFF). On failure throws WalletError naming the offending index:
// "invalid utf-8 sequence of N bytes from index I" or
// "incomplete utf-8 byte sequence from index I".
void check_utf8(util::ByteSpan text);

}  // namespace kvolt::notes
