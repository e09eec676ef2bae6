#include "jubjub/pedersen_hash.hpp"

#include <memory>

#include "jubjub/constants.hpp"
#include "jubjub/curve.hpp"
#include "jubjub/extended_formulas.hpp"
#include "jubjub/pedersen_ct_tables.hpp"
#include "util/error.hpp"

namespace kvolt::jubjub {

namespace {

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
  const std::size_t n = kPedersenPersonalizationBits + input_bits;
  auto bit = [&](std::size_t i) -> std::uint64_t {
    if (i >= n) return 0;
    return (i < kPedersenPersonalizationBits ? pers[i] : bit_at(i - kPedersenPersonalizationBits)) ? 1 : 0;
  };

  std::vector<Scalar256> scalars;
  std::size_t pos = 0;
  while (pos < n) {
    Scalar256 positive, negative;
    for (std::size_t chunk = 0; chunk < kPedersenChunksPerSegment && pos < n; ++chunk, pos += 3) {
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

PreparedPoint prepare(const PrimeOrderPoint& p) {
  const EdwardsAffine a = p.to_affine();
  return PreparedPoint{a.y + a.x, a.y - a.x, a.x * a.y * curve_constants().curve_2d};
}

std::unique_ptr<const PedersenCtTables<PreparedPoint>> build_hash_tables() {
  const JubjubConstants& c = jubjub_constants();
  auto tables = std::make_unique<PedersenCtTables<PreparedPoint>>();
  for (std::size_t i = 0; i < kPedersenSegments; ++i) {
    PrimeOrderPoint base = c.pedersen_generators[i];  // [16^j] P_i
    for (std::size_t j = 0; j < kPedersenChunksPerSegment; ++j) {
      // multiples[k] = [k] base for k = 0..68 (16 * 4 + 4).
      std::array<PrimeOrderPoint, 69> multiples;
      multiples[0] = PrimeOrderPoint::zero();
      for (std::size_t k = 1; k < multiples.size(); ++k) multiples[k] = multiples[k - 1] + base;
      for (std::size_t m = 0; m < 4; ++m) tables->chunk_tables[i][j][m] = prepare(multiples[m + 1]);
      if (j % 2 == 0 && j / 2 < kPedersenChunkPairs) {
        for (std::size_t m1 = 1; m1 <= 4; ++m1)
          for (std::size_t r = 0; r < 2; ++r)
            for (std::size_t m0 = 1; m0 <= 4; ++m0)
              tables->pair_tables[i][j / 2][8 * (m1 - 1) + 4 * r + (m0 - 1)] =
                  prepare(multiples[r == 0 ? 16 * m1 + m0 : 16 * m1 - m0]);
      }
      base = multiples[16];
    }
  }
  return tables;
}

detail::Cached cached(const PreparedPoint& p) { return detail::Cached{p.y_plus_x, p.y_minus_x, p.t2d, Fr::zero()}; }

}  // namespace

const PedersenCtTables<PreparedPoint>& pedersen_ct_tables() {
  // Built once, read-only afterwards.
  static const std::unique_ptr<const PedersenCtTables<PreparedPoint>> tables = build_hash_tables();
  return *tables;
}

PrimeOrderPoint pedersen_hash_ct(const Personalization& personalization, std::span<const bool> bits) {
  detail::Ext acc = detail::Ext::neutral();
  pedersen_ct_walk(pedersen_ct_tables(), personalization, bits,
                   [&](std::span<const PreparedPoint> table, std::uint64_t index, std::uint64_t negate) {
                     acc = detail::add_cached(acc, cached(select_prepared_ct(table, index, negate)), /*z2_is_2=*/true);
                   });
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
