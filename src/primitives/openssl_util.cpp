/*
 * Fetches each OpenSSL algorithm on first use and hands that same pointer to later callers,
 * turning a null from a fetch or a context allocation into an internal failure.
 */
#include "primitives/openssl_util.hpp"

#include <string>

#include "util/error.hpp"

namespace kvolt::primitives::detail {
namespace {

const EVP_CIPHER* fetch_cipher(const char* name) {
  EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, name, nullptr);
  check(c != nullptr, name);
  return c;
}

}  // namespace

void check(bool ok, const char* what) {
  if (!ok) internal_failure(std::string("OpenSSL ") + what + " failed");
}

const EVP_CIPHER* cipher_chacha20() {
  // Initialisation of a function-local static runs once, even when threads race on the first call.
  // Callers share this one reference and must not free it.
  static const EVP_CIPHER* c = fetch_cipher("ChaCha20");
  return c;
}

const EVP_CIPHER* cipher_chacha20_poly1305() {
  static const EVP_CIPHER* c = fetch_cipher("ChaCha20-Poly1305");
  return c;
}

const EVP_CIPHER* cipher_aes_256_ecb() {
  static const EVP_CIPHER* c = fetch_cipher("AES-256-ECB");
  return c;
}

const EVP_MD* digest_sha256() {
  static const EVP_MD* md = [] {
    EVP_MD* m = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    check(m != nullptr, "SHA256");
    return m;
  }();
  return md;
}

CipherCtx new_cipher_ctx() {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  check(ctx != nullptr, "EVP_CIPHER_CTX_new");
  return ctx;
}

}  // namespace kvolt::primitives::detail
