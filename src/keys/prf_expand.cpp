/*
 * Hashes a 32-byte key and a domain-separated input into 64 bytes with personalised BLAKE2b, and
 * reduces such output to a scalar.
 */
#include "keys/prf_expand.hpp"

#include "primitives/blake2.hpp"
#include "primitives/secret.hpp"

namespace kvolt::keys {

namespace {
constexpr std::string_view kExpandSeedPersonal = "Kvolt_ExpandSeed";
}

PrfOutput prf_expand(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> t) {
  PrfOutput out;
  primitives::Blake2b(64, kExpandSeedPersonal).update(key).update(t).finalize(out);
  return out;
}

PrfOutput prf_expand(std::span<const std::uint8_t, 32> key, std::uint8_t domain,
                     std::initializer_list<std::span<const std::uint8_t>> parts) {
  primitives::Blake2b h(64, kExpandSeedPersonal);
  h.update(key).update(std::span<const std::uint8_t>(&domain, 1));
  // Parts run together with no length or separator, so the same bytes split differently give the
  // same output.
  for (auto part : parts) h.update(part);
  PrfOutput out;
  h.finalize(out);
  return out;
}

fields::Fs prf_expand_scalar(std::span<const std::uint8_t, 32> key, std::uint8_t domain) {
  // The Secret temporary lives until the end of the full expression, so what get() yields is still
  // valid while to_scalar runs.
  return fields::Fs::to_scalar(primitives::Secret(prf_expand(key, domain)).get());
}

}  // namespace kvolt::keys
