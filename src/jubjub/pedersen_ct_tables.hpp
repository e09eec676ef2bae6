// Internal to the Jubjub layer: the tables of the constant-time Pedersen hash
// and its walk over the bit stream, shared by the single and batched forms.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "jubjub/constants.hpp"
#include "jubjub/pedersen_hash.hpp"
#include "util/error.hpp"

namespace kvolt::jubjub {

inline constexpr std::size_t kPedersenPersonalizationBits = 6;
inline constexpr std::size_t kPedersenChunksPerSegment = 63;
inline constexpr std::size_t kPedersenChunkPairs = kPedersenChunksPerSegment / 2;
inline constexpr std::size_t kPedersenPairEntries = 32;

// Two neighbouring chunks j, j + 1 of a segment (magnitudes m0, m1 in 1..4,
// signs s0, s1) contribute s1 (16 m1 + s0 s1 m0) 16^j: one table addition of a
// point chosen by m0, m1 and whether the signs differ (r = 1), negated by s1.
// pair_tables[i][p][8 (m1 - 1) + 4 r + (m0 - 1)] = [(16 m1 + (1 - 2r) m0) 16^(2p)] P_i,
// prepared for addition. A chunk left without a partner (the last of a full
// segment, or of the input) uses chunk_tables[i][j][m - 1] = [m 16^j] P_i.
// Entry is the prepared point's form (PreparedPoint, or a lane form).
template <class Entry>
struct PedersenCtTables {
  std::array<std::array<std::array<Entry, 4>, kPedersenChunksPerSegment>, kPedersenSegments> chunk_tables;
  std::array<std::array<std::array<Entry, kPedersenPairEntries>, kPedersenChunkPairs>, kPedersenSegments> pair_tables;
};

// The shared tables, built on first use.
const PedersenCtTables<PreparedPoint>& pedersen_ct_tables();

// The table additions of pedersen_hash_ct for these bits, in order: one
// step(table, index, negate) per pair of neighbouring chunks of a segment (a
// chunk left alone at a segment's or the input's end takes one of its own).
// Which tables are visited follows the number of bits only; index and negate
// are computed from the bits without a branch.
template <class Entry, class Step>
void pedersen_ct_walk(const PedersenCtTables<Entry>& tables, const Personalization& personalization,
                      std::span<const bool> bits, Step step) {
  if (bits.size() > kPedersenMaxInputBits) internal_failure("we don't have enough generators");
  const auto pers = personalization.bits();
  const std::size_t n = kPedersenPersonalizationBits + bits.size();
  // Bit i as 0 or 1; past the end 0 (the length is public).
  auto bit = [&](std::size_t i) -> std::uint64_t {
    if (i >= n) return 0;
    return i < kPedersenPersonalizationBits ? pers[i] : bits[i - kPedersenPersonalizationBits];
  };
  for (std::size_t pos = 0, segment = 0; pos < n; ++segment) {
    for (std::size_t chunk = 0; chunk < kPedersenChunksPerSegment && pos < n;) {
      if (chunk + 1 < kPedersenChunksPerSegment && pos + 3 < n) {
        const std::uint64_t index =
            8 * (bit(pos + 3) + 2 * bit(pos + 4)) + 4 * (bit(pos + 2) ^ bit(pos + 5)) + bit(pos) + 2 * bit(pos + 1);
        step(std::span<const Entry>(tables.pair_tables[segment][chunk / 2]), index, 0 - bit(pos + 5));
        chunk += 2;
        pos += 6;
      } else {
        step(std::span<const Entry>(tables.chunk_tables[segment][chunk]), bit(pos) + 2 * bit(pos + 1),
             0 - bit(pos + 2));
        chunk += 1;
        pos += 3;
      }
    }
  }
}

}  // namespace kvolt::jubjub
