// Sequential byte sources for parameter files, and their input/output
// errors, with the kinds callers distinguish: the input ended inside a
// value, the data were invalid, or the operating system failed a read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "util/bytes.hpp"
#include "util/error.hpp"

namespace kvolt::groth16 {

class IoError : public WalletError {
 public:
  enum class Kind { UnexpectedEof, InvalidData, Other };

  // what() is the description.
  IoError(Kind kind, const std::string& description) : WalletError(description), kind_(kind) {}

  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// The description of the end-of-file error of an exact read: the same text
// as every other exact read's.
inline constexpr const char* kEndOfFile = util::kUnexpectedEof;
// The description of a point at infinity where a finite point is required.
inline constexpr const char* kPointAtInfinity = "point at infinity";

// A sequential byte source.
class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to out.size() bytes into out and returns how many; 0 only at the
  // end of the input (or for an empty out). Throws IoError(Other) on failure.
  virtual std::size_t read(std::span<std::uint8_t> out) = 0;
  // An upper bound on the bytes still to come, when the source knows one.
  virtual std::optional<std::uint64_t> remaining() const { return std::nullopt; }

  // Fills out completely or throws IoError(UnexpectedEof, kEndOfFile).
  void read_exact(std::span<std::uint8_t> out);
  // Big-endian 32-bit unsigned integer.
  std::uint32_t read_u32_be();
};

// A Reader over bytes in memory (tests, in-memory parameters).
class MemoryReader final : public Reader {
 public:
  explicit MemoryReader(std::span<const std::uint8_t> data) : data_(data) {}
  std::size_t read(std::span<std::uint8_t> out) override;
  std::optional<std::uint64_t> remaining() const override { return data_.size() - pos_; }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

}  // namespace kvolt::groth16
