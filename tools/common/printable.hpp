// Text from a database or a transaction, made safe to show on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace kvolt::tools {

enum class Layout {
  Lines,   // newline and tab pass: the text is shown on lines of its own
  Quoted,  // every control character is escaped, and so are '\' and '"':
           // the text stays inside one quoted field of one line
};

// Control characters (below 0x20, and DEL) become \xNN, so stored text cannot
// drive the terminal; printable ASCII and all bytes of non-ASCII UTF-8 pass.
std::string printable(std::string_view text, Layout layout);

}  // namespace kvolt::tools
