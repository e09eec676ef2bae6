#include "jubjub/pedersen_hash.hpp"

#include "jubjub/constants.hpp"
#include "jubjub/curve.hpp"
#include "jubjub/extended_formulas.hpp"
#include "util/error.hpp"

namespace kvolt::jubjub {

namespace {

constexpr std::size_t kPersonalizationBits = 6;
constexpr std::size_t kChunksPerSegment = 63;

// The segment scalars of the stream personalisation bits || input bits, where
// bit_at(i) reads input bit i, as canonical integers mod s.
//
// Chunk j of a segment (bits a, b, c; bits past the end read as 0) contributes
// (1 + a + 2b)(1 - 2c) 16^j. Rather than accumulating in Fs, the magnitudes
// 1 + a + 2b (at most 4) are placed in nibble j of one of two plain integers,
// by the chunk's sign: pos - neg is the segment's scalar. No nibble carries,
// and both sums are at most 4 (16^63 - 1)/15 < 2^251 < s, so the scalar mod s
// is pos - neg, or s - (neg - pos) when neg is larger: the same value the
// Fs accumulation gives, without field arithmetic per chunk.
template <class BitAt>
std::vector<Scalar256> segment_integers(const Personalization& personalization, std::size_t input_bits,
                                        BitAt bit_at) {
  if (input_bits > kPedersenMaxInputBits) internal_failure("we don't have enough generators");
  const auto pers = personalization.bits();
  const std::size_t n = kPersonalizationBits + input_bits;
  auto bit = [&](std::size_t i) -> std::uint64_t {
    if (i >= n) return 0;
    return (i < kPersonalizationBits ? pers[i] : bit_at(i - kPersonalizationBits)) ? 1 : 0;
  };

  std::vector<Scalar256> scalars;
  std::size_t pos = 0;
  while (pos < n) {
    Scalar256 positive, negative;
    for (std::size_t chunk = 0; chunk < kChunksPerSegment && pos < n; ++chunk, pos += 3) {
      const std::uint64_t magnitude = 1 + bit(pos) + 2 * bit(pos + 1);
      Scalar256& target = bit(pos + 2) ? negative : positive;
      target.limbs[chunk / 16] |= magnitude << (4 * (chunk % 16));
    }
    if (negative > positive) {
      negative.sub_noborrow(positive);
      positive = Fs::characteristic();
      positive.sub_noborrow(negative);
    } else {
      positive.sub_noborrow(negative);
    }
    scalars.push_back(positive);
  }
  if (scalars.size() > kPedersenSegments) internal_failure("we don't have enough generators");
  return scalars;
}

PrimeOrderPoint hash_from_integers(const std::vector<Scalar256>& scalars) {
  const JubjubConstants& c = jubjub_constants();
  // One accumulator over all segments: the sum of [scalar_i] P_i.
  detail::Ext acc = detail::Ext::neutral();
  for (std::size_t i = 0; i < scalars.size(); ++i)
    acc = detail::prepared_table_accumulate(acc, c.pedersen_prepared_tables[i], scalars[i]);
  return PrimeOrderPoint::from_extended_unchecked(acc.x, acc.y, acc.t, acc.z);
}

// chunk_tables[i][j][m] = [(m + 1) 16^j] P_i, prepared for addition: the four
// magnitudes a chunk j of segment i can take.
using ChunkTables = std::array<std::array<std::array<PreparedPoint, 4>, kChunksPerSegment>, kPedersenSegments>;

ChunkTables build_chunk_tables() {
  const JubjubConstants& c = jubjub_constants();
  ChunkTables tables;
  for (std::size_t i = 0; i < kPedersenSegments; ++i) {
    PrimeOrderPoint base = c.pedersen_generators[i];
    for (std::size_t j = 0; j < kChunksPerSegment; ++j) {
      PrimeOrderPoint multiple = base;
      for (std::size_t m = 0; m < 4; ++m) {
        const EdwardsAffine a = multiple.to_affine();
        tables[i][j][m] = PreparedPoint{a.y + a.x, a.y - a.x, a.x * a.y * curve_constants().curve_2d};
        multiple = multiple + base;
      }
      for (int k = 0; k < 4; ++k) base = base.doubled();
    }
  }
  return tables;
}

const ChunkTables& chunk_tables() {
  static const ChunkTables tables = build_chunk_tables();  // built once, read-only afterwards
  return tables;
}

}  // namespace

PrimeOrderPoint pedersen_hash_ct(const Personalization& personalization, std::span<const bool> bits) {
  if (bits.size() > kPedersenMaxInputBits) internal_failure("we don't have enough generators");
  const ChunkTables& tables = chunk_tables();
  const auto pers = personalization.bits();
  const std::size_t n = kPersonalizationBits + bits.size();
  // Bit i as 0 or 1; past the end 0 (the length is public).
  auto bit = [&](std::size_t i) -> std::uint64_t {
    if (i >= n) return 0;
    return i < kPersonalizationBits ? pers[i] : bits[i - kPersonalizationBits];
  };
  detail::Ext acc = detail::Ext::neutral();
  for (std::size_t pos = 0, segment = 0; pos < n; ++segment) {
    for (std::size_t chunk = 0; chunk < kChunksPerSegment && pos < n; ++chunk, pos += 3) {
      const std::uint64_t index = bit(pos) + 2 * bit(pos + 1);
      const auto& candidates = tables[segment][chunk];
      PreparedPoint e = candidates[0];
      for (std::uint64_t m = 1; m < 4; ++m) {
        const std::uint64_t mask = detail::eq_mask(m, index);
        detail::cmov(e.y_plus_x, candidates[m].y_plus_x, mask);
        detail::cmov(e.y_minus_x, candidates[m].y_minus_x, mask);
        detail::cmov(e.t2d, candidates[m].t2d, mask);
      }
      // -(x, y) = (-x, y): y + x and y - x swap places, t changes sign.
      const std::uint64_t negate = 0 - bit(pos + 2);
      const Fr swapped = Fr::select(negate, e.y_minus_x, e.y_plus_x);
      e.y_minus_x = Fr::select(negate, e.y_plus_x, e.y_minus_x);
      e.y_plus_x = swapped;
      e.t2d.conditional_negate(negate);
      acc = detail::add_cached(acc, detail::Cached{e.y_plus_x, e.y_minus_x, e.t2d, Fr::zero()}, /*z2_is_2=*/true);
    }
  }
  return PrimeOrderPoint::from_extended_unchecked(acc.x, acc.y, acc.t, acc.z);
}

Personalization Personalization::note_commitment() { return Personalization(0x3f); }

Personalization Personalization::merkle_tree(std::size_t level) {
  if (level >= 63) internal_failure("Merkle tree level must be below 63");
  return Personalization(static_cast<unsigned>(level));
}

std::array<bool, 6> Personalization::bits() const {
  std::array<bool, 6> out;
  for (std::size_t i = 0; i < 6; ++i) out[i] = ((value_ >> i) & 1) != 0;
  return out;
}

std::vector<Fs> pedersen_segment_scalars(const Personalization& personalization,
                                         std::span<const bool> bits) {
  std::vector<Fs> out;
  for (const Scalar256& s : segment_integers(personalization, bits.size(), [&](std::size_t i) { return bits[i]; }))
    out.push_back(Fs::from_canonical(s));
  return out;
}

PrimeOrderPoint pedersen_hash(const Personalization& personalization, std::span<const bool> bits) {
  return hash_from_integers(segment_integers(personalization, bits.size(), [&](std::size_t i) { return bits[i]; }));
}

PrimeOrderPoint pedersen_hash(const Personalization& personalization, const std::vector<bool>& bits) {
  return hash_from_integers(
      segment_integers(personalization, bits.size(), [&](std::size_t i) { return static_cast<bool>(bits[i]); }));
}

}  // namespace kvolt::jubjub
