// The OS random source fills whole buffers, including ones larger than a
// single getrandom call returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "primitives/random.hpp"

namespace kvolt::primitives {
namespace {

TEST(OsRandom, FillsEveryByte) {
  // 40 MiB exceeds getrandom's 32 MiB per-call cap, so the fill loop must
  // continue after a partial read; the tail would otherwise stay zero.
  std::vector<std::uint8_t> big(40u << 20, 0);
  os_random().fill(big);
  const auto tail = std::span(big).last(4096);
  EXPECT_FALSE(std::all_of(tail.begin(), tail.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_NE(os_random().next_u64(), os_random().next_u64());
}

}  // namespace
}  // namespace kvolt::primitives
