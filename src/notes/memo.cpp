/*
 * Turns raw bytes into fixed 512-byte memos and back into text. Input is checked for length and
 * zero-padded; reading back first rules out non-text by the lead byte, then strips the padding and
 * validates what is left before building a string.
 */
#include "notes/memo.hpp"

#include <algorithm>
#include <cstring>

namespace kvolt::notes {

Memo Memo::empty() {
  Memo m;
  m.bytes[0] = 0xF6;
  return m;
}

Memo Memo::from_bytes(util::ByteSpan input) {
  // Without this case the memo would be all zeros, which to_utf8 reads as empty text, not as an
  // absent memo.
  if (input.empty()) return empty();
  if (input.size() > kMemoSize) throw WalletError("memo is too long");
  Memo m;
  std::memcpy(m.bytes.data(), input.data(), input.size());
  return m;
}

std::optional<std::string> Memo::to_utf8() const {
  // No UTF-8 sequence begins with 0xF5 or above, so this test takes no valid text away.
  if (bytes[0] >= 0xF5) return std::nullopt;
  std::size_t len = kMemoSize;
  while (len > 0 && bytes[len - 1] == 0) --len;
  util::ByteSpan text(bytes.data(), len);
  check_utf8(text);
  return std::string(text.begin(), text.end());
}

void check_utf8(util::ByteSpan s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::uint8_t b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    // Length of the sequence and the allowed range of its second byte
    // (which excludes overlong forms, surrogates and values above U+10FFFF).
    std::size_t n;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      throw WalletError("invalid utf-8 sequence of 1 bytes from index " + std::to_string(i));
    }
    // Counts the bytes accepted so far, for the message: E2 82 41 fails at its third byte and
    // reports 2 bytes.
    std::size_t good = 1;
    for (std::size_t k = 1; k < n; ++k) {
      if (i + k >= s.size()) throw WalletError("incomplete utf-8 byte sequence from index " + std::to_string(i));
      std::uint8_t c = s[i + k];
      std::uint8_t min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
      if (c < min || c > max)
        throw WalletError("invalid utf-8 sequence of " + std::to_string(good) + " bytes from index " +
                          std::to_string(i));
      ++good;
    }
    i += n;
  }
}

}  // namespace kvolt::notes
