// Lower-case hexadecimal text of byte strings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/bytes.hpp"

namespace kvolt::util {

std::string to_hex(ByteSpan bytes);
// The bytes in reverse order, as transaction ids are shown.
std::string to_hex_reversed(ByteSpan bytes);
// Absent on odd length or a non-hex character (either case accepted).
std::optional<Bytes> from_hex(std::string_view text);

}  // namespace kvolt::util
