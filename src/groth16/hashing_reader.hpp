// Reading a parameter file once, sequentially, while hashing it: every byte
// handed to the consumer first goes through a BLAKE2b-512 state (no key, no
// personalisation), so parsing and the digest check share one pass.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "groth16/reader.hpp"
#include "primitives/blake2.hpp"

namespace kvolt::groth16 {

// A file opened for sequential reading; closed by the destructor. Reads
// interrupted by a signal are retried.
class FileReader final : public Reader {
 public:
  // Absent when the file cannot be opened or is not a regular file (after
  // following symlinks).
  static std::unique_ptr<FileReader> open(const std::string& path);
  ~FileReader() override;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  std::size_t read(std::span<std::uint8_t> out) override;
  // The file's size when opened less the bytes read since.
  std::optional<std::uint64_t> remaining() const override;

 private:
  FileReader(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  std::uint64_t size_, read_ = 0;
};

// A buffered reader (kBufferSize bytes) over `inner` that feeds every byte it
// returns into a BLAKE2b-512 state, in order. `inner` must outlive it.
class HashingReader final : public Reader {
 public:
  static constexpr std::size_t kBufferSize = 1 << 20;  // 1 MiB

  explicit HashingReader(Reader& inner);

  std::size_t read(std::span<std::uint8_t> out) override;
  // The inner reader's bound plus the bytes buffered.
  std::optional<std::uint64_t> remaining() const override;

  // The digest of every byte returned so far: 128 lower-case hex digits.
  // The reader must not be used afterwards.
  std::string finish();

 private:
  Reader& inner_;
  std::vector<std::uint8_t> buffer_;
  std::size_t pos_ = 0, filled_ = 0;
  primitives::Blake2b hash_;
};

// Reads r to its end in pieces of at most 8192 bytes, discarding them.
void read_to_end(Reader& r);

}  // namespace kvolt::groth16
