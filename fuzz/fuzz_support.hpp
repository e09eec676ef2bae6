// Shared checks of the fuzz harnesses: a failed property ends the run with a
// message, and every error a decoder reports must carry one of its layer's
// fixed texts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace kvolt::fuzz {

// Prints what was violated and aborts, so libFuzzer records the input.
[[noreturn]] inline void property_failed(const std::string& what) {
  std::fprintf(stderr, "property violated: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

inline void check(bool cond, const std::string& what) {
  if (!cond) property_failed(what);
}

// One allowed error text: the whole message, or a prefix (the rest is a
// value), or a suffix (the value comes first).
struct Allowed {
  enum class Match { Exact, Prefix, Suffix };
  std::string_view text;
  Match match = Match::Exact;

  bool accepts(std::string_view message) const {
    switch (match) {
      case Match::Exact: return message == text;
      case Match::Prefix: return message.starts_with(text);
      case Match::Suffix: return message.ends_with(text) && message.size() > text.size();
    }
    return false;
  }
};

inline constexpr Allowed exact(std::string_view t) { return {t, Allowed::Match::Exact}; }
inline constexpr Allowed prefix(std::string_view t) { return {t, Allowed::Match::Prefix}; }
inline constexpr Allowed suffix(std::string_view t) { return {t, Allowed::Match::Suffix}; }

inline bool accepted_by(std::span<const Allowed> allowed, std::string_view message) {
  for (const Allowed& a : allowed)
    if (a.accepts(message)) return true;
  return false;
}

// Aborts unless message is one of the allowed texts; `where` names the call.
inline void check_message(std::span<const Allowed> allowed, std::string_view message,
                          std::string_view where) {
  if (!accepted_by(allowed, message))
    property_failed(std::string(where) + " failed with an unexpected text: \"" + std::string(message) + "\"");
}

// Texts of the byte readers, the field, and the Jubjub point decoder.
inline constexpr Allowed kReaderTexts[] = {
    exact("failed to fill whole buffer"),
    exact("non-canonical CompactSize"),
    exact("CompactSize too large"),
};
inline constexpr Allowed kFieldText = suffix(" is not an element of the field");
inline constexpr Allowed kPointTexts[] = {exact("y is not in field"), exact("not on curve")};

// Splits the first byte off as a selector.
struct Selected {
  std::uint8_t selector = 0;
  std::span<const std::uint8_t> rest;
};
inline Selected select(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {0, {}};
  return {data[0], std::span<const std::uint8_t>(data + 1, size - 1)};
}

}  // namespace kvolt::fuzz
