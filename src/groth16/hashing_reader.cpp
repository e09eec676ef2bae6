#include "groth16/hashing_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "util/hex.hpp"

namespace kvolt::groth16 {

std::unique_ptr<FileReader> FileReader::open(const std::string& path) {
  // Opened without blocking and checked before any read: a FIFO (or any
  // special file) at the path would otherwise block the open or the first
  // read for ever. Only a regular file, symlinks followed, is a parameter
  // file; O_NONBLOCK has no effect on reads from it.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<FileReader>(new FileReader(fd, static_cast<std::uint64_t>(st.st_size)));
}

FileReader::~FileReader() { ::close(fd_); }

std::size_t FileReader::read(std::span<std::uint8_t> out) {
  for (;;) {
    const ssize_t n = ::read(fd_, out.data(), out.size());
    if (n >= 0) {
      read_ += static_cast<std::uint64_t>(n);
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) throw IoError(IoError::Kind::Other, std::strerror(errno));
  }
}

std::optional<std::uint64_t> FileReader::remaining() const { return read_ < size_ ? size_ - read_ : 0; }

HashingReader::HashingReader(Reader& inner)
    : inner_(inner), buffer_(kBufferSize), hash_(64, std::string_view()) {}

std::size_t HashingReader::read(std::span<std::uint8_t> out) {
  if (out.empty()) return 0;
  if (pos_ == filled_) {
    // Large requests bypass the empty buffer, as a buffered reader does.
    if (out.size() >= buffer_.size()) {
      const std::size_t n = inner_.read(out);
      hash_.update(out.first(n));
      return n;
    }
    filled_ = inner_.read(buffer_);
    pos_ = 0;
    if (filled_ == 0) return 0;
  }
  const std::size_t n = std::min(out.size(), filled_ - pos_);
  std::memcpy(out.data(), buffer_.data() + pos_, n);
  pos_ += n;
  hash_.update(out.first(n));
  return n;
}

std::optional<std::uint64_t> HashingReader::remaining() const {
  const std::optional<std::uint64_t> inner = inner_.remaining();
  if (!inner) return std::nullopt;
  return *inner + (filled_ - pos_);
}

std::string HashingReader::finish() {
  std::uint8_t digest[64];
  hash_.finalize(digest);
  return util::to_hex(digest);
}

void read_to_end(Reader& r) {
  std::uint8_t piece[8192];
  while (r.read(piece) != 0) {
  }
}

}  // namespace kvolt::groth16
