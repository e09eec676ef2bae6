#include "primitives/random.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "util/bytes.hpp"
#include "util/error.hpp"

namespace kvolt::primitives {

std::uint64_t RandomSource::next_u64() {
  std::uint8_t b[8];
  fill(b);
  return util::load_u64_le(b);
}

std::uint32_t RandomSource::next_u32() {
  std::uint8_t b[4];
  fill(b);
  return util::load_u32_le(b);
}

void OsRandom::fill(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // The system call itself: its libc wrapper is missing on older Android
    // releases, the kernel call exists on every supported one.
    const long n = syscall(SYS_getrandom, out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      internal_failure(std::string("OS random source failed: ") + std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
}

RandomSource& os_random() {
  static OsRandom source;
  return source;
}

}  // namespace kvolt::primitives
