// Byte readers and writers over in-memory buffers, little-endian integers, and
// the compact size encoding shared by the tree, witness and transaction forms.
//
// Every read either takes exactly the bytes asked for or throws
// WalletError("failed to fill whole buffer"), consuming nothing further.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "util/error.hpp"

namespace kvolt::util {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

inline constexpr const char* kUnexpectedEof = "failed to fill whole buffer";
inline constexpr const char* kWriteZero = "failed to write whole buffer";

// Largest value a compact size may carry.
inline constexpr std::uint64_t kMaxCompactSize = 0x02000000;

class ByteReader {
 public:
  explicit ByteReader(ByteSpan data) : data_(data) {}

  std::size_t remaining() const { return data_.size() - pos_; }
  std::size_t position() const { return pos_; }
  bool empty() const { return remaining() == 0; }

  // The next n bytes; throws on short input.
  ByteSpan take(std::size_t n);
  void read_into(std::span<std::uint8_t> out);
  template <std::size_t N>
  std::array<std::uint8_t, N> read_array() {
    std::array<std::uint8_t, N> out;
    read_into(out);
    return out;
  }
  std::uint8_t read_u8();
  std::uint16_t read_u16_le();
  std::uint32_t read_u32_le();
  std::uint64_t read_u64_le();
  std::int64_t read_i64_le() { return static_cast<std::int64_t>(read_u64_le()); }

  // Compact size: shortest form required ("non-canonical CompactSize"), value
  // at most kMaxCompactSize ("CompactSize too large").
  std::uint64_t read_compact_size();

 private:
  ByteSpan data_;
  std::size_t pos_ = 0;
};

// Appends to a growable buffer; never fails.
class ByteWriter {
 public:
  void write(ByteSpan bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
  void write_u8(std::uint8_t v) { out_.push_back(v); }
  void write_u16_le(std::uint16_t v);
  void write_u32_le(std::uint32_t v);
  void write_u64_le(std::uint64_t v);
  void write_i64_le(std::int64_t v) { write_u64_le(static_cast<std::uint64_t>(v)); }
  // Shortest form.
  void write_compact_size(std::uint64_t v);

  const Bytes& bytes() const { return out_; }
  Bytes take() { return std::move(out_); }

 private:
  Bytes out_;
};

// Writes into a fixed-size sink; a write that does not fit throws
// WalletError("failed to write whole buffer") and writes nothing of itself.
class FixedWriter {
 public:
  explicit FixedWriter(std::span<std::uint8_t> sink) : sink_(sink) {}
  void write(ByteSpan bytes);
  std::size_t written() const { return pos_; }

 private:
  std::span<std::uint8_t> sink_;
  std::size_t pos_ = 0;
};

std::uint32_t load_u32_le(const std::uint8_t* p);
std::uint64_t load_u64_le(const std::uint8_t* p);
void store_u32_le(std::uint8_t* p, std::uint32_t v);
void store_u64_le(std::uint8_t* p, std::uint64_t v);

}  // namespace kvolt::util
