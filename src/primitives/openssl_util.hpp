// Shared plumbing for the OpenSSL-backed primitives: algorithms fetched once
// per process (an implicit fetch on every init costs a provider lookup), and
// an owning cipher context.
#pragma once

#include <openssl/evp.h>

#include <memory>

namespace kvolt::primitives::detail {

// The algorithm objects; each is fetched on first use and kept for the life of
// the process. A failed fetch is an internal failure.
const EVP_CIPHER* cipher_chacha20();
const EVP_CIPHER* cipher_chacha20_poly1305();
const EVP_CIPHER* cipher_aes_256_ecb();
const EVP_MD* digest_sha256();

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// new_cipher_ctx returns a fresh context (internal failure when out of memory).
CipherCtx new_cipher_ctx();

// check(ok, what): internal failure "OpenSSL <what> failed" unless ok.
void check(bool ok, const char* what);

}  // namespace kvolt::primitives::detail
