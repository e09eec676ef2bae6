// BLAKE2b and BLAKE2s (RFC 7693) with digest length and personalisation set
// through the parameter block; no key, no salt. Every protocol hash is one of
// these with a fixed personalisation (16 bytes for BLAKE2b, 8 for BLAKE2s).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kvolt::primitives {

// Incremental BLAKE2b. Requires 1 <= out_len <= 64 and personal.size() <= 16
// (shorter personalisations are zero-padded, as the parameter block is).
class Blake2b {
 public:
  Blake2b(std::size_t out_len, std::span<const std::uint8_t> personal);
  Blake2b(std::size_t out_len, std::string_view personal);
  Blake2b& update(std::span<const std::uint8_t> data);
  // Writes exactly out_len bytes; the object must not be used afterwards.
  void finalize(std::span<std::uint8_t> out);
  std::vector<std::uint8_t> finalize();

 private:
  alignas(64) std::array<std::uint8_t, 512> state_;  // blake2b_state
  std::size_t out_len_;
};

// Incremental BLAKE2s. Requires 1 <= out_len <= 32 and personal.size() <= 8.
class Blake2s {
 public:
  Blake2s(std::size_t out_len, std::span<const std::uint8_t> personal);
  Blake2s(std::size_t out_len, std::string_view personal);
  Blake2s& update(std::span<const std::uint8_t> data);
  void finalize(std::span<std::uint8_t> out);
  std::vector<std::uint8_t> finalize();

 private:
  alignas(64) std::array<std::uint8_t, 256> state_;  // blake2s_state
  std::size_t out_len_;
};

// One-shot forms of the common sizes.
std::array<std::uint8_t, 64> blake2b_512(std::string_view personal, std::span<const std::uint8_t> data);
std::array<std::uint8_t, 32> blake2b_256(std::string_view personal, std::span<const std::uint8_t> data);
std::array<std::uint8_t, 32> blake2s_256(std::string_view personal, std::span<const std::uint8_t> data);

}  // namespace kvolt::primitives
