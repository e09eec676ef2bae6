#include "bridge/modified_utf8.hpp"

#include <gtest/gtest.h>

#include "util/error.hpp"

namespace kvolt::bridge {
namespace {

using namespace std::string_literals;

TEST(ModifiedUtf8, ToUtf8) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"plain /path/db", "plain /path/db"},
      {"\xC0\x80", "\0"s},                                  // U+0000
      {"a\xC3\xA9z", "a\xC3\xA9z"},                         // U+00E9
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},                     // U+20AC
      {"\xED\xA0\xBD\xED\xB8\x80", "\xF0\x9F\x98\x80"},     // U+1F600 as a surrogate pair
      {"\xED\xAF\xBF\xED\xBF\xBF", "\xF4\x8F\xBF\xBF"},     // U+10FFFF
      // Not modified UTF-8: decoded as UTF-8 with U+FFFD per maximal invalid part.
      {"x\xED\xA0\x80y", "x\uFFFD\uFFFD\uFFFDy"},           // lone high surrogate
      {"\xED\xB0\x80", "\uFFFD\uFFFD\uFFFD"},               // lone low surrogate
      {"\xED\xA0\xBD" "a", "\uFFFD\uFFFD\uFFFD" "a"},        // high surrogate without its low half
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},             // 4-byte form: valid UTF-8, kept
      {"\xC0\x81", "\uFFFD\uFFFD"},                          // overlong other than U+0000
      {"\xE2\x82", "\uFFFD"},                                // truncated: one maximal part
      {"\x80\xBF", "\uFFFD\uFFFD"},                          // stray continuations
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},      // above U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(modified_utf8_to_utf8(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(ModifiedUtf8, FromUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"memo", "memo"},
      {"a\0b"s, "a\xC0\x80" "b"},
      {"\xC3\xA9\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC"},
      {"\xF0\x9F\x98\x80", "\xED\xA0\xBD\xED\xB8\x80"},
      {"\xF0\x90\x80\x80", "\xED\xA0\x80\xED\xB0\x80"},  // U+10000, the first pair
  };
  for (const auto& [utf8, modified] : cases) {
    EXPECT_EQ(utf8_to_modified_utf8(utf8), modified);
    EXPECT_EQ(modified_utf8_to_utf8(modified), utf8);
  }
  EXPECT_THROW(utf8_to_modified_utf8("\xC3"), InternalFailure);
  EXPECT_THROW(utf8_to_modified_utf8("\xED\xA0\x80"), InternalFailure);
}

}  // namespace
}  // namespace kvolt::bridge
