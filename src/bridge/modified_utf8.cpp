/*
 * Translates text between JNI's modified UTF-8 and standard UTF-8. Text coming from Java goes
 * through the strict decode_modified first, and if that rejects anything the whole input is
 * decoded again by utf8_lossy. Text going to Java is checked sequence by sequence with
 * utf8_sequence, the validator utf8_lossy also uses, and only NUL and 4-byte sequences are
 * rewritten. Nothing is shared between calls, so the functions can be called in any order.
 */
#include "bridge/modified_utf8.hpp"

#include <cstdint>
#include <optional>

#include "util/error.hpp"

namespace kvolt::bridge {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_continuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// Picks the shortest form for cp, which must be at most 0x10FFFF and not a surrogate, since
// neither is checked here; decode_modified joins or rejects surrogates before calling.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Reads one 3-byte modified UTF-8 unit (a BMP code point or one surrogate
// half) at s[i]; absent when the bytes are not such a unit.
std::optional<std::uint32_t> read_three(std::string_view s, std::size_t i) {
  // Also covers an i at or past the end, so decode_modified may ask for a low half at i + 3
  // without a length check of its own.
  if (i + 2 >= s.size()) return std::nullopt;
  auto b0 = static_cast<std::uint8_t>(s[i]), b1 = static_cast<std::uint8_t>(s[i + 1]),
       b2 = static_cast<std::uint8_t>(s[i + 2]);
  if ((b0 & 0xF0) != 0xE0 || !is_continuation(b1) || !is_continuation(b2)) return std::nullopt;
  std::uint32_t cp = ((b0 & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
  if (cp < 0x800) return std::nullopt;  // overlong
  return cp;
}

// Strict modified UTF-8 decoding; absent on any malformed input.
std::optional<std::string> decode_modified(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto b0 = static_cast<std::uint8_t>(s[i]);
    if (b0 >= 0x01 && b0 < 0x80) {
      out += static_cast<char>(b0);
      ++i;
    } else if (b0 == 0xC0 || (b0 >= 0xC2 && b0 <= 0xDF)) {
      if (i + 1 >= s.size() || !is_continuation(static_cast<std::uint8_t>(s[i + 1]))) return std::nullopt;
      auto b1 = static_cast<std::uint8_t>(s[i + 1]);
      if (b0 == 0xC0 && b1 != 0x80) return std::nullopt;  // only U+0000 uses the overlong form
      if (b0 == 0xC0) {
        out += '\0';
      } else {
        // A two-byte sequence is the same in both encodings, so it is copied unchanged; lead byte
        // C1 never gets here because it could only start an overlong form.
        out += static_cast<char>(b0);
        out += static_cast<char>(b1);
      }
      i += 2;
    } else if ((b0 & 0xF0) == 0xE0) {
      auto cp = read_three(s, i);
      if (!cp) return std::nullopt;
      if (*cp >= 0xDC00 && *cp <= 0xDFFF) return std::nullopt;  // low half without a high one
      if (*cp >= 0xD800 && *cp <= 0xDBFF) {
        auto low = read_three(s, i + 3);
        if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
        // For ED A0 BD ED B8 80 the halves are D83D and DE00: 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600, written as F0 9F 98 80.
        append_utf8(out, 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00));
        i += 6;
      } else {
        append_utf8(out, *cp);
        i += 3;
      }
    } else {
      return std::nullopt;  // raw NUL, stray continuation, C1, or a 4-byte form
    }
  }
  return out;
}

// Length of the valid UTF-8 sequence at s[i] (1..4), or 0 when invalid, in
// which case *consumed is the length of its maximal valid prefix (at least 1).
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t* consumed) {
  auto b0 = static_cast<std::uint8_t>(s[i]);
  *consumed = 1;
  if (b0 < 0x80) return 1;
  std::size_t n;
  // Bounds for the second byte only. They are narrowed below so that E0 and F0 cannot start
  // overlong forms, ED cannot encode a surrogate, and F4 cannot exceed U+10FFFF.
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // For E2 82 41 the byte 82 passes and sets *consumed to 2, then 41 fails: the caller replaces
  // two bytes with one U+FFFD and resumes at 41, which is kept as a letter.
  for (std::size_t k = 1; k < n; ++k) {
    if (i + k >= s.size()) return 0;
    auto b = static_cast<std::uint8_t>(s[i + k]);
    bool ok = k == 1 ? (b >= lo && b <= hi) : is_continuation(b);
    if (!ok) return 0;
    *consumed = k + 1;
  }
  return n;
}

}  // namespace

std::string utf8_lossy(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    std::size_t consumed;
    std::size_t n = utf8_sequence(in, i, &consumed);
    if (n == 0) {
      out += kReplacement;
      i += consumed;
    } else {
      out.append(in.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string modified_utf8_to_utf8(std::string_view in) {
  // The fallback rereads the entire input, not just the bad part. A lone surrogate ED A0 80
  // becomes three U+FFFD, and a C0 80 or a valid surrogate pair elsewhere in the same string is
  // replaced too.
  if (auto decoded = decode_modified(in)) return *std::move(decoded);
  return utf8_lossy(in);
}

std::string utf8_to_modified_utf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    std::size_t consumed;
    std::size_t n = utf8_sequence(in, i, &consumed);
    // The loop depends on this call not returning: n is 0 here, so i would never advance.
    if (n == 0) internal_failure("Couldn't create Java string!: text is not valid UTF-8");
    auto b0 = static_cast<std::uint8_t>(in[i]);
    if (b0 == 0) {
      out += "\xC0\x80";
    } else if (n == 4) {
      std::uint32_t cp = ((b0 & 0x07u) << 18) | ((static_cast<std::uint8_t>(in[i + 1]) & 0x3Fu) << 12) |
                         ((static_cast<std::uint8_t>(in[i + 2]) & 0x3Fu) << 6) |
                         (static_cast<std::uint8_t>(in[i + 3]) & 0x3Fu);
      // The 20 bits left are split into two halves of 10. For U+1F600 this leaves 0xF600, giving
      // D800 + 3D and DC00 + 200, that is D83D and DE00.
      cp -= 0x10000;
      // Surrogate halves are written in their 3-byte form, which standard
      // UTF-8 forbids and modified UTF-8 requires.
      for (std::uint32_t half : {0xD800 + (cp >> 10), 0xDC00 + (cp & 0x3FF)}) {
        out += static_cast<char>(0xE0 | (half >> 12));
        out += static_cast<char>(0x80 | ((half >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (half & 0x3F));
      }
    } else {
      out.append(in.substr(i, n));
    }
    i += n;
  }
  return out;
}

}  // namespace kvolt::bridge
