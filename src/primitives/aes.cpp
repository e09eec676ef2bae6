/*
 * Encrypts single blocks with AES-256 through an OpenSSL cipher context that the constructor keys
 * once and encrypt_block then reuses.
 */
#include "primitives/aes.hpp"

#include <openssl/evp.h>

#include "primitives/openssl_util.hpp"
#include "util/error.hpp"

namespace kvolt::primitives {

struct Aes256::Ctx {
  detail::CipherCtx ctx;
};

Aes256::Aes256(std::span<const std::uint8_t, 32> key) : ctx_(std::make_unique<Ctx>()) {
  ctx_->ctx = detail::new_cipher_ctx();
  detail::check(EVP_EncryptInit_ex2(ctx_->ctx.get(), detail::cipher_aes_256_ecb(), key.data(), nullptr,
                                    nullptr) == 1,
                "AES-256 init");
  // Input comes in whole blocks and encrypt_block makes no final call, so no padding block is
  // wanted.
  detail::check(EVP_CIPHER_CTX_set_padding(ctx_->ctx.get(), 0) == 1, "AES-256 padding");
}

// Defaulted here because destroying the unique_ptr needs the complete Ctx, which the header only
// declares.
Aes256::~Aes256() = default;
Aes256::Aes256(Aes256&&) noexcept = default;
Aes256& Aes256::operator=(Aes256&&) noexcept = default;

AesBlock Aes256::encrypt_block(const AesBlock& in) const {
  // Moving empties the source's unique_ptr, so a null ctx_ marks a moved-from object.
  ensure(ctx_ != nullptr, "Aes256 used after move");
  AesBlock out;
  int len = 0;
  // ECB without padding keeps no state between blocks, so the context stays
  // ready for the next block.
  detail::check(EVP_EncryptUpdate(ctx_->ctx.get(), out.data(), &len, in.data(), static_cast<int>(in.size())) == 1,
                "AES-256 encrypt");
  ensure(len == static_cast<int>(kAesBlockBytes), "AES-256 wrote one block");
  return out;
}

}  // namespace kvolt::primitives
