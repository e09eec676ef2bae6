// AES-256 block encryption (FIPS 197), the permutation under FF1.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace kvolt::primitives {

inline constexpr std::size_t kAesBlockBytes = 16;
using AesBlock = std::array<std::uint8_t, kAesBlockBytes>;

// Aes256 holds the expanded schedule of one 32-byte key. Construction cannot
// fail (a library failure is an internal failure). Not thread-safe: one
// instance per thread; movable, not copyable.
class Aes256 {
 public:
  explicit Aes256(std::span<const std::uint8_t, 32> key);
  ~Aes256();
  Aes256(Aes256&&) noexcept;
  Aes256& operator=(Aes256&&) noexcept;
  Aes256(const Aes256&) = delete;
  Aes256& operator=(const Aes256&) = delete;

  // encrypt_block returns the encryption of one 16-byte block.
  AesBlock encrypt_block(const AesBlock& in) const;

 private:
  struct Ctx;
  std::unique_ptr<Ctx> ctx_;
};

}  // namespace kvolt::primitives
