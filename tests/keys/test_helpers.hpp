// Small helpers shared by the key and note tests.
#pragma once

#include "support/seeded_random.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "fields/fields.hpp"
#include "primitives/blake2.hpp"
#include "primitives/random.hpp"
#include "support/test_support.hpp"
#include "util/error.hpp"

namespace kvolt::test {

using kvolt::test::error_of;
// Exactly N bytes from hex (fails the test on another length).
template <std::size_t N>
std::array<std::uint8_t, N> array_from_hex(const std::string& hex) {
  auto bytes = from_hex(hex);
  std::array<std::uint8_t, N> out{};
  EXPECT_EQ(bytes.size(), N) << hex;
  std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
  return out;
}

// The scalar a vector names by label L: to_scalar(BLAKE2b-512(L)), unpersonalised.
inline fields::Fs labelled_scalar(const std::string& label) {
  primitives::Blake2b h(64, std::string_view{});
  h.update(std::span(reinterpret_cast<const std::uint8_t*>(label.data()), label.size()));
  return fields::Fs::to_scalar(h.finalize());
}


}  // namespace kvolt::test
