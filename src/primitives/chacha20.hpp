// ChaCha20 and the ChaCha20-Poly1305 AEAD of RFC 7539: 32-byte key, 12-byte
// nonce, 32-bit block counter. Note encryption uses the AEAD with a zero nonce
// and empty associated data; compact trial decryption uses the raw key stream
// from block counter 1 (block 0 is the AEAD's Poly1305 key block).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kvolt::primitives {

inline constexpr std::size_t kChaCha20KeyBytes = 32;
inline constexpr std::size_t kChaCha20NonceBytes = 12;
inline constexpr std::size_t kChaCha20BlockBytes = 64;
inline constexpr std::size_t kPoly1305TagBytes = 16;

using ChaCha20Key = std::span<const std::uint8_t, kChaCha20KeyBytes>;
using ChaCha20Nonce = std::span<const std::uint8_t, kChaCha20NonceBytes>;

// chacha20_poly1305_encrypt returns the ciphertext of plaintext followed by the
// 16-byte tag over (aad, ciphertext): plaintext.size() + 16 bytes. Cannot fail
// (a library failure is an internal failure).
std::vector<std::uint8_t> chacha20_poly1305_encrypt(ChaCha20Key key, ChaCha20Nonce nonce,
                                                    std::span<const std::uint8_t> plaintext,
                                                    std::span<const std::uint8_t> aad = {});

// chacha20_poly1305_decrypt takes ciphertext followed by its tag. It returns the
// plaintext when the tag verifies, and nothing when it does not or when the
// input is shorter than a tag; no plaintext is released on failure.
std::optional<std::vector<std::uint8_t>> chacha20_poly1305_decrypt(
    ChaCha20Key key, ChaCha20Nonce nonce, std::span<const std::uint8_t> ciphertext_and_tag,
    std::span<const std::uint8_t> aad = {});

// chacha20_xor XORs the ChaCha20 key stream for (key, nonce), starting at block
// `counter`, over data in place; the same call encrypts and decrypts. Requires
// the stream not to pass block 2^32 - 1 (internal failure otherwise).
void chacha20_xor(ChaCha20Key key, ChaCha20Nonce nonce, std::span<std::uint8_t> data,
                  std::uint32_t counter = 1);

}  // namespace kvolt::primitives
