#include "jubjub/group_hash.hpp"

#include <array>

#include "primitives/blake2.hpp"
#include "util/error.hpp"

namespace kvolt::jubjub {

std::optional<PrimeOrderPoint> group_hash(util::ByteSpan tag, std::string_view personalization) {
  ensure(personalization.size() == 8, "group hash personalisation is 8 bytes");
  primitives::Blake2s h(32, personalization);
  h.update(util::ByteSpan(reinterpret_cast<const std::uint8_t*>(kGroupHashFirstBlock.data()),
                          kGroupHashFirstBlock.size()));
  h.update(tag);
  std::array<std::uint8_t, 32> digest;
  h.finalize(digest);
  const auto p = EdwardsPoint::decode(digest);
  if (!p) return std::nullopt;
  const PrimeOrderPoint q = p->clear_cofactor();
  if (q.is_zero()) return std::nullopt;  // the digest decoded to a small-order point
  return q;
}

PrimeOrderPoint derive_generator(util::ByteSpan message, std::string_view personalization,
                                 std::uint8_t* found) {
  util::Bytes tag(message.begin(), message.end());
  tag.push_back(0);
  for (;;) {
    const auto p = group_hash(tag, personalization);
    // Checked whether or not the hash succeeded: counter 255 never yields.
    if (tag.back() == 255) internal_failure("generator derivation: the counter must not wrap around");
    if (p) {
      if (found) *found = tag.back();
      return *p;
    }
    ++tag.back();
  }
}

}  // namespace kvolt::jubjub
