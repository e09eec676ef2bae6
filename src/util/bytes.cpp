/*
 * Converts between byte buffers and integers or byte runs. Reads go through take(), which alone
 * checks bounds and advances the position. Integers are built with shifts, so the little-endian
 * layout does not depend on the host.
 */
#include "util/bytes.hpp"

#include <cstring>

namespace kvolt::util {

ByteSpan ByteReader::take(std::size_t n) {
  // Comparing with remaining() avoids a sum that could overflow, and throwing first leaves the
  // position unchanged.
  if (n > remaining()) throw WalletError(kUnexpectedEof);
  ByteSpan out = data_.subspan(pos_, n);
  pos_ += n;
  return out;
}

void ByteReader::read_into(std::span<std::uint8_t> out) {
  ByteSpan in = take(out.size());
  // An empty span may hold a null pointer, which memcpy need not accept even for zero bytes.
  if (!in.empty()) std::memcpy(out.data(), in.data(), in.size());
}

std::uint8_t ByteReader::read_u8() { return take(1)[0]; }

std::uint16_t ByteReader::read_u16_le() {
  ByteSpan b = take(2);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint32_t ByteReader::read_u32_le() { return load_u32_le(take(4).data()); }
std::uint64_t ByteReader::read_u64_le() { return load_u64_le(take(8).data()); }

std::uint64_t ByteReader::read_compact_size() {
  std::uint8_t flag = read_u8();
  std::uint64_t value;
  std::uint64_t minimum;
  switch (flag) {
    case 253: value = read_u16_le(); minimum = 253; break;
    case 254: value = read_u32_le(); minimum = 0x10000; break;
    case 255: value = read_u64_le(); minimum = 0x100000000ULL; break;
    default: value = flag; minimum = 0; break;
  }
  // Bytes 253, 100, 0 decode to 100, which fits in one byte, and are refused, so each value has
  // one encoding. As the limit below is 0x02000000, every 255 form fails one of the two checks.
  if (value < minimum) throw WalletError("non-canonical CompactSize");
  if (value > kMaxCompactSize) throw WalletError("CompactSize too large");
  return value;
}

void ByteWriter::write_u16_le(std::uint16_t v) {
  out_.push_back(static_cast<std::uint8_t>(v));
  out_.push_back(static_cast<std::uint8_t>(v >> 8));
}

void ByteWriter::write_u32_le(std::uint32_t v) {
  std::uint8_t b[4];
  store_u32_le(b, v);
  write(b);
}

void ByteWriter::write_u64_le(std::uint64_t v) {
  std::uint8_t b[8];
  store_u64_le(b, v);
  write(b);
}

void ByteWriter::write_compact_size(std::uint64_t v) {
  // 253 to 255 are flags, so 253 itself takes three bytes: 253, 253, 0.
  if (v < 253) {
    write_u8(static_cast<std::uint8_t>(v));
  } else if (v <= 0xFFFF) {
    write_u8(253);
    write_u16_le(static_cast<std::uint16_t>(v));
  } else if (v <= 0xFFFFFFFFULL) {
    write_u8(254);
    write_u32_le(static_cast<std::uint32_t>(v));
  } else {
    write_u8(255);
    write_u64_le(v);
  }
}

void FixedWriter::write(ByteSpan bytes) {
  // pos_ never passes the sink's size, so the subtraction cannot wrap.
  if (bytes.size() > sink_.size() - pos_) throw WalletError(kWriteZero);
  if (!bytes.empty()) std::memcpy(sink_.data() + pos_, bytes.data(), bytes.size());
  pos_ += bytes.size();
}

std::uint32_t load_u32_le(const std::uint8_t* p) {
  // Without the casts, a top byte of 0x80 or more would be shifted into the sign bit of an int.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t load_u64_le(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(load_u32_le(p)) |
         (static_cast<std::uint64_t>(load_u32_le(p + 4)) << 32);
}

void store_u32_le(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void store_u64_le(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace kvolt::util
