// Conversions between the JVM's modified UTF-8 and standard UTF-8.
//
// Modified UTF-8 (JNI's string form) differs from UTF-8 in two ways: U+0000
// is the two bytes C0 80, and a code point above U+FFFF is its UTF-16
// surrogate pair with each half encoded as three bytes.
#pragma once

#include <string>
#include <string_view>

namespace kvolt::bridge {

// Converts modified UTF-8 to UTF-8. When the input is not well-formed
// modified UTF-8 (for example a lone surrogate, which Java strings may hold),
// the input bytes are instead decoded as UTF-8 with each maximal invalid
// subsequence replaced by U+FFFD. Never fails.
std::string modified_utf8_to_utf8(std::string_view in);

// Converts well-formed UTF-8 to modified UTF-8, as NewStringUTF expects.
// Input that is not well-formed UTF-8 is an internal failure.
std::string utf8_to_modified_utf8(std::string_view in);

// Decodes in as UTF-8, replacing each maximal invalid subsequence with U+FFFD
// (the Unicode "substitution of maximal subparts" practice).
std::string utf8_lossy(std::string_view in);

}  // namespace kvolt::bridge
