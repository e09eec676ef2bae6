/*
 * Copies text byte by byte, replacing control characters, and in the quoted layout also quotes and
 * backslashes, with visible escapes.
 */
#include "printable.hpp"

#include <cstdio>

namespace kvolt::tools {

std::string printable(std::string_view text, Layout layout) {
  std::string out;
  // Unsigned, so that UTF-8 bytes from 0x80 up are not negative and taken for control characters.
  for (unsigned char c : text) {
    const bool quoted = layout == Layout::Quoted;
    if (quoted && (c == '\\' || c == '"')) {
      out += '\\';
      out += static_cast<char>(c);
    } else if ((c < 0x20 && (quoted || (c != '\n' && c != '\t'))) || c == 0x7F) {
      // Room for a backslash, x, two hex digits and the terminating null.
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace kvolt::tools
