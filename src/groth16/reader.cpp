/*
 * Turns the partial reads of a byte source into exact ones, and serves bytes from memory by
 * advancing a position that never passes the end.
 */
#include "groth16/reader.hpp"

#include <algorithm>
#include <cstring>

namespace kvolt::groth16 {

void Reader::read_exact(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::size_t n = read(out.subspan(done));
    if (n == 0) throw IoError(IoError::Kind::UnexpectedEof, kEndOfFile);
    done += n;
  }
}

std::uint32_t Reader::read_u32_be() {
  std::uint8_t b[4];
  read_exact(b);
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
         std::uint32_t{b[3]};
}

std::size_t MemoryReader::read(std::span<std::uint8_t> out) {
  const std::size_t n = std::min(out.size(), data_.size() - pos_);
  // At the end of the data, or for an empty out, n is 0 and memcpy is not called with pointers
  // that may be null.
  if (n != 0) std::memcpy(out.data(), data_.data() + pos_, n);
  pos_ += n;
  return n;
}

}  // namespace kvolt::groth16
