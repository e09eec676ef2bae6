/*
 * Encrypts and decrypts with OpenSSL's ChaCha20-Poly1305 and plain ChaCha20, on one cipher context
 * per thread. Every operation initialises that context again with its own cipher, key and nonce,
 * so it does not depend on how the previous one ended. Within an AEAD call the order is fixed:
 * init, associated data, text, then the tag.
 */
#include "primitives/chacha20.hpp"

#include <openssl/evp.h>

#include <climits>
#include <cstring>

#include "primitives/openssl_util.hpp"
#include "util/error.hpp"

namespace kvolt::primitives {
namespace {

using detail::check;

// OpenSSL takes these lengths as int, so a larger size would be changed by the cast.
int checked_int(std::size_t n) {
  ensure(n <= static_cast<std::size_t>(INT_MAX), "ChaCha20 input fits an int");
  return static_cast<int>(n);
}

// A context reused by the calling thread: trial decryption runs once per output
// and key, and allocating a context each time would dominate its 52 bytes.
EVP_CIPHER_CTX* thread_ctx() {
  // Created on a thread's first call and destroyed when the thread ends. The returned pointer is
  // borrowed: callers must not free it or hand it to another thread.
  thread_local detail::CipherCtx ctx = detail::new_cipher_ctx();
  return ctx.get();
}

}  // namespace

std::vector<std::uint8_t> chacha20_poly1305_encrypt(ChaCha20Key key, ChaCha20Nonce nonce,
                                                    std::span<const std::uint8_t> plaintext,
                                                    std::span<const std::uint8_t> aad) {
  EVP_CIPHER_CTX* ctx = thread_ctx();
  check(EVP_EncryptInit_ex2(ctx, detail::cipher_chacha20_poly1305(), key.data(), nonce.data(), nullptr) == 1,
        "ChaCha20-Poly1305 init");
  int len = 0;
  if (!aad.empty()) {
    // A null output pointer tells OpenSSL that this is associated data, which is authenticated but
    // not encrypted. It has to go in before the text.
    check(EVP_EncryptUpdate(ctx, nullptr, &len, aad.data(), checked_int(aad.size())) == 1,
          "ChaCha20-Poly1305 aad");
  }
  // Ciphertext is as long as the plaintext and the tag follows it, so 36 bytes of plaintext give
  // 52.
  std::vector<std::uint8_t> out(plaintext.size() + kPoly1305TagBytes);
  int written = 0;
  if (!plaintext.empty()) {
    check(EVP_EncryptUpdate(ctx, out.data(), &len, plaintext.data(), checked_int(plaintext.size())) == 1,
          "ChaCha20-Poly1305 update");
    written = len;
  }
  // Needed even for empty plaintext: it completes the tag, which can be read only afterwards.
  check(EVP_EncryptFinal_ex(ctx, out.data() + written, &len) == 1, "ChaCha20-Poly1305 final");
  written += len;
  ensure(static_cast<std::size_t>(written) == plaintext.size(), "ChaCha20-Poly1305 wrote the whole plaintext");
  check(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kPoly1305TagBytes),
                            out.data() + plaintext.size()) == 1,
        "ChaCha20-Poly1305 tag");
  return out;
}

std::optional<std::vector<std::uint8_t>> chacha20_poly1305_decrypt(
    ChaCha20Key key, ChaCha20Nonce nonce, std::span<const std::uint8_t> ciphertext_and_tag,
    std::span<const std::uint8_t> aad) {
  // Exactly 16 bytes is valid input, a tag over an empty ciphertext. Shorter input must leave
  // here, or the subtraction below would wrap.
  if (ciphertext_and_tag.size() < kPoly1305TagBytes) return std::nullopt;
  const std::size_t n = ciphertext_and_tag.size() - kPoly1305TagBytes;
  EVP_CIPHER_CTX* ctx = thread_ctx();
  check(EVP_DecryptInit_ex2(ctx, detail::cipher_chacha20_poly1305(), key.data(), nonce.data(), nullptr) == 1,
        "ChaCha20-Poly1305 init");
  int len = 0;
  if (!aad.empty()) {
    check(EVP_DecryptUpdate(ctx, nullptr, &len, aad.data(), checked_int(aad.size())) == 1,
          "ChaCha20-Poly1305 aad");
  }
  std::vector<std::uint8_t> out(n);
  int written = 0;
  if (n != 0) {
    check(EVP_DecryptUpdate(ctx, out.data(), &len, ciphertext_and_tag.data(), checked_int(n)) == 1,
          "ChaCha20-Poly1305 update");
    written = len;
  }
  std::uint8_t tag[kPoly1305TagBytes];
  // Copied because the control call takes a non-const pointer and the input is const.
  std::memcpy(tag, ciphertext_and_tag.data() + n, kPoly1305TagBytes);
  check(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kPoly1305TagBytes), tag) == 1,
        "ChaCha20-Poly1305 set tag");
  std::uint8_t tail[kChaCha20BlockBytes];
  // The tag is compared only here, when out already holds the decrypted bytes. A mismatch is an
  // expected result, so it returns nothing instead of going through check.
  if (EVP_DecryptFinal_ex(ctx, tail, &len) != 1) {
    // Wrong tag: wipe what was decrypted so no unauthenticated byte escapes.
    OPENSSL_cleanse(out.data(), out.size());
    return std::nullopt;
  }
  ensure(static_cast<std::size_t>(written + len) == n, "ChaCha20-Poly1305 wrote the whole ciphertext");
  return out;
}

void chacha20_xor(ChaCha20Key key, ChaCha20Nonce nonce, std::span<std::uint8_t> data, std::uint32_t counter) {
  if (data.empty()) return;
  // Rounds up, so 65 bytes count as 2 blocks.
  const std::uint64_t blocks = (data.size() + kChaCha20BlockBytes - 1) / kChaCha20BlockBytes;
  // The last block used is counter + blocks - 1, computed in 64 bits. From counter 0xFFFFFFFF, 64
  // bytes still pass and 65 do not.
  ensure(counter + blocks - 1 <= 0xFFFFFFFFull, "ChaCha20 block counter does not wrap");
  // OpenSSL's 16-byte IV is the initial block counter (little-endian) followed
  // by the 12-byte nonce: state words 12..15 of RFC 7539 section 2.3.
  std::uint8_t iv[16];
  iv[0] = static_cast<std::uint8_t>(counter);
  iv[1] = static_cast<std::uint8_t>(counter >> 8);
  iv[2] = static_cast<std::uint8_t>(counter >> 16);
  iv[3] = static_cast<std::uint8_t>(counter >> 24);
  std::memcpy(iv + 4, nonce.data(), kChaCha20NonceBytes);
  EVP_CIPHER_CTX* ctx = thread_ctx();
  check(EVP_EncryptInit_ex2(ctx, detail::cipher_chacha20(), key.data(), iv, nullptr) == 1, "ChaCha20 init");
  int len = 0;
  // Input and output are the same buffer. Encryption and decryption are the same XOR, so the
  // encrypt calls serve both.
  check(EVP_EncryptUpdate(ctx, data.data(), &len, data.data(), checked_int(data.size())) == 1,
        "ChaCha20 update");
  ensure(static_cast<std::size_t>(len) == data.size(), "ChaCha20 wrote the whole buffer");
}

}  // namespace kvolt::primitives
