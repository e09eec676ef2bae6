/*
 * Serves requests of any length from 64-byte hash blocks, keeping the unread tail of a block for
 * the next call, so the way requests are split does not change the stream.
 */
#include "groth16/seeded_random.hpp"

#include <algorithm>

#include "primitives/blake2.hpp"
#include "util/bytes.hpp"

namespace kvolt::groth16 {

void SeededRandom::next_block() {
  std::uint8_t input[40];
  std::copy(seed_.begin(), seed_.end(), input);
  util::store_u64_le(input + 32, counter_++);
  block_ = primitives::blake2b_512("KvoltParamSetup_", input);
  used_ = 0;
}

void SeededRandom::fill(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // used_ starts at 64, so the first non-empty request generates block 0 here.
    if (used_ == block_.size()) next_block();
    const std::size_t n = std::min(out.size() - done, block_.size() - used_);
    std::copy_n(block_.begin() + used_, n, out.begin() + done);
    used_ += n;
    done += n;
  }
}

}  // namespace kvolt::groth16
