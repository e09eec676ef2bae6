#include "keys/diversifier_search.hpp"

#include <algorithm>

#include "primitives/ff1.hpp"
#include "primitives/secret.hpp"

namespace kvolt::keys {

namespace {

Diversifier candidate(const primitives::Ff1& ff1, const DiversifierIndex& j) {
  // encrypt_bits numbers the bits byte 0 first, least significant bit first,
  // which is the numeral order of the index.
  std::vector<std::uint8_t> out = ff1.encrypt_bits(j.bytes);
  ensure(out.size() == kDiversifierBytes, "FF1 keeps the diversifier length");
  Diversifier d;
  std::copy(out.begin(), out.end(), d.bytes.begin());
  return d;
}

}  // namespace

bool DiversifierIndex::increment() {
  for (std::uint8_t& b : bytes) {
    if (++b != 0) return true;
  }
  return false;
}

Diversifier diversifier_candidate(const DiversifierKey& dk, const DiversifierIndex& j) {
  return candidate(primitives::Ff1(dk, 2), j);
}

std::optional<FoundAddress> find_address(const ExtendedFullViewingKey& xfvk, DiversifierIndex start) {
  // dk is secret (it links all of an account's addresses), so FF1 runs in
  // constant time in it: AES under dk, and numeral arithmetic whose steps
  // follow only the lengths. Each candidate diversifier is then published:
  // the accepted one is part of the address, and a rejected one tells only
  // that its index was skipped, which the found index shows anyway. So the
  // group hash of a candidate and the loop may branch on it.
  const primitives::Ff1 ff1(xfvk.dk, 2);
  DiversifierIndex j = start;
  for (;;) {
    const Diversifier d = primitives::declassified(candidate(ff1, j));
    // Same address as to_payment_address(d), without hashing d a second time.
    if (auto g_d = d.g_d()) return FoundAddress{j, PaymentAddress{d, g_d->mul(xfvk.fvk.vk.ivk())}};
    if (!j.increment()) return std::nullopt;
  }
}

FoundAddress default_address(const ExtendedFullViewingKey& xfvk) {
  auto found = find_address(xfvk, DiversifierIndex{});
  if (!found) internal_failure("no valid diversifier for the default address");
  return *found;
}

}  // namespace kvolt::keys
