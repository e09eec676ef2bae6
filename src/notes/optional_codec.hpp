// The optional-value encoding of stored and transmitted structures: one
// presence byte, 0x00 for absent, 0x01 followed by the value's encoding.
#pragma once

#include <cstdint>
#include <optional>

#include "util/bytes.hpp"
#include "util/error.hpp"

namespace kvolt::notes {

inline constexpr const char* kNonCanonicalOption = "non-canonical Option<T>";

// Reads a presence byte and, when it is 0x01, the value through
// read_value(reader). A presence byte other than 0x00 or 0x01 throws
// WalletError("non-canonical Option<T>"); short input throws
// "failed to fill whole buffer".
template <class ReadValue>
auto read_optional(util::ByteReader& reader, ReadValue read_value)
    -> std::optional<decltype(read_value(reader))> {
  switch (reader.read_u8()) {
    case 0x00: return std::nullopt;
    case 0x01: return read_value(reader);
    default: throw WalletError(kNonCanonicalOption);
  }
}

// Writes the presence byte and, when present, the value through
// write_value(writer, value).
template <class T, class WriteValue>
void write_optional(util::ByteWriter& writer, const std::optional<T>& value, WriteValue write_value) {
  if (value) {
    writer.write_u8(0x01);
    write_value(writer, *value);
  } else {
    writer.write_u8(0x00);
  }
}

}  // namespace kvolt::notes
