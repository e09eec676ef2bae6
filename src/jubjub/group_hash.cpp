/*
 * Turns a tag into a prime-order point, either with early exits or with masks in place of
 * branches. Both routes share the digest step; the masked one splits the digest into y and a sign,
 * recovers x by a square root, clears the cofactor and folds the outcomes into one mask. The
 * generator search repeats the branching form, so its time depends on the failed attempts.
 */
#include "jubjub/group_hash.hpp"

#include <array>

#include "fields/constant_time_sqrt.hpp"
#include "jubjub/constants.hpp"
#include "jubjub/curve.hpp"
#include "jubjub/group_hash_parts.hpp"
#include "primitives/blake2.hpp"
#include "util/error.hpp"

namespace kvolt::jubjub {

namespace detail {

std::array<std::uint8_t, 32> group_hash_digest(util::ByteSpan tag, std::string_view personalization) {
  ensure(personalization.size() == 8, "group hash personalisation is 8 bytes");
  primitives::Blake2s h(32, personalization);
  h.update(util::ByteSpan(reinterpret_cast<const std::uint8_t*>(kGroupHashFirstBlock.data()),
                          kGroupHashFirstBlock.size()));
  h.update(tag);
  std::array<std::uint8_t, 32> digest;
  h.finalize(digest);
  return digest;
}

DigestY digest_y_ct(const std::array<std::uint8_t, 32>& digest) {
  // The point decoding of EdwardsPoint::decode, with a mask for y (the low
  // 255 bits) below r.
  Scalar256 y_int;
  // Limb 0 takes bytes 0..7, so bit 63 of limb 3 is the top bit of byte 31. A digest of zeros
  // except byte 31 = 0x80 gives sign 1, y = 0 and y_in_field all ones.
  for (std::size_t i = 0; i < 4; ++i) y_int.limbs[i] = util::load_u64_le(digest.data() + 8 * i);
  const std::uint64_t sign = y_int.limbs[3] >> 63;
  // Cleared after sign is read and before the comparison with r, which must see y alone.
  y_int.limbs[3] &= ~(std::uint64_t{1} << 63);
  const std::uint64_t y_in_field = y_int.less_mask(Fr::characteristic());
  for (auto& limb : y_int.limbs) limb &= y_in_field;
  return DigestY{fields::from_canonical_ct<Fr>(y_int), sign, y_in_field};
}

MaskedPoint masked_group_hash(const PrimeOrderPoint& q, std::uint64_t valid) {
  const PrimeOrderPoint& fallback = jubjub_constants().pedersen_generators[0];
  return MaskedPoint{PrimeOrderPoint::from_extended_unchecked(
                         Fr::select(valid, q.x(), fallback.x()), Fr::select(valid, q.y(), fallback.y()),
                         Fr::select(valid, q.t(), fallback.t()), Fr::select(valid, q.z(), fallback.z())),
                     valid};
}

}  // namespace detail

std::optional<PrimeOrderPoint> group_hash(util::ByteSpan tag, std::string_view personalization) {
  const auto digest = detail::group_hash_digest(tag, personalization);
  const auto p = EdwardsPoint::decode(digest);
  if (!p) return std::nullopt;
  const PrimeOrderPoint q = p->clear_cofactor();
  if (q.is_zero()) return std::nullopt;  // the digest decoded to a small-order point
  return q;
}

MaskedPoint group_hash_ct(util::ByteSpan tag, std::string_view personalization) {
  const detail::DigestY d = detail::digest_y_ct(detail::group_hash_digest(tag, personalization));
  const Fr y2 = d.y.squared();
  // x^2 = (y^2 - 1)/(d y^2 + 1); d is a non-square, so d y^2 + 1 is never zero.
  const auto root = fields::sqrt_ratio_ct(y2 - Fr::one(), curve_constants().curve_d * y2 + Fr::one());
  // Subtracting the parity difference from 0 makes a mask: low bit 1 with sign 0 gives all ones,
  // and x becomes r - x, even because r is odd.
  Fr x = root.root;
  // The root of the parity the sign bit asks for (x = 0 serves either sign).
  x.conditional_negate(0 - (x.canonical_low_bit() ^ d.sign));
  // Without a square ratio no x fits this y; the arithmetic still runs and the mask discards its
  // result.
  const PrimeOrderPoint q = EdwardsPoint::from_extended_unchecked(x, d.y, x * d.y, Fr::one()).clear_cofactor();
  const std::uint64_t neutral = q.x().zero_mask() & q.y().equal_mask(q.z());
  return detail::masked_group_hash(q, d.y_in_field & root.is_square & ~neutral);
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
    // Cannot wrap, as 255 has already failed above. If counters 0 and 1 give no point and 2 does,
    // *found is 2.
    ++tag.back();
  }
}

}  // namespace kvolt::jubjub
