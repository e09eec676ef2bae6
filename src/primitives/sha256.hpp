// SHA-256 (FIPS 180-4); the transaction id is the double hash.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace kvolt::primitives {

using Sha256Digest = std::array<std::uint8_t, 32>;

// sha256 returns SHA-256(data).
Sha256Digest sha256(std::span<const std::uint8_t> data);

// double_sha256 returns SHA-256(SHA-256(data)), in digest byte order.
Sha256Digest double_sha256(std::span<const std::uint8_t> data);

}  // namespace kvolt::primitives
