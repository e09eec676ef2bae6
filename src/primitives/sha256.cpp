/*
 * Hashes a whole buffer in one EVP_Digest call, using the process-wide fetched digest.
 */
#include "primitives/sha256.hpp"

#include <openssl/evp.h>

#include "primitives/openssl_util.hpp"

namespace kvolt::primitives {

Sha256Digest sha256(std::span<const std::uint8_t> data) {
  Sha256Digest out;
  unsigned int len = 0;
  // Success needs both a return of 1 and a written length of 32.
  detail::check(EVP_Digest(data.data(), data.size(), out.data(), &len, detail::digest_sha256(), nullptr) == 1 &&
                    len == out.size(),
                "SHA-256");
  return out;
}

Sha256Digest double_sha256(std::span<const std::uint8_t> data) {
  const Sha256Digest first = sha256(data);
  return sha256(first);
}

}  // namespace kvolt::primitives
