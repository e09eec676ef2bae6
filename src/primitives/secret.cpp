/*
 * Out-of-line wipe behind the header's templates, keeping OpenSSL out of secret.hpp.
 */
#include "primitives/secret.hpp"

#include <openssl/crypto.h>

namespace kvolt::primitives {

void wipe(void* p, std::size_t n) { OPENSSL_cleanse(p, n); }

}  // namespace kvolt::primitives
