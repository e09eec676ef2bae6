// JubjubConstants: the process-wide read-only table of curve constants, the
// eleven fixed generators and their precomputed tables. Built once on first use
// (std::call_once), never freed; every user receives the same const reference.
//
// Table layouts (the circuits index them exactly like this):
//   pedersen_exp_tables[m][k][j]        = [j * 256^k] P_m            (5 x 32 x 256)
//   pedersen_circuit_tables[m][k][i]    = Montgomery (u, v) of [i+1] Q, Q = [16^k] P_m
//                                                                     (5 x 63 x 4)
//   fixed_base_circuit_tables[g][k][i]  = affine Edwards (x, y) of [i] B, B = [8^k] G_g,
//                                         entry 0 written (0, 1)     (6 x 84 x 8)
// with g the FixedGenerator index. The exponentiation-table entries are stored
// with z = 1. pedersen_prepared_tables holds the same points as the first table
// in the form the table additions read (PreparedPoint); pedersen_hash uses it.
//   fixed_base_prepared_tables[g][k][i] = [i+1] B prepared, B = [32^k] G_g
//                                                                     (6 x 51 x 16)
// is what fixed_base_mul reads: one signed 5-bit digit per window.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "jubjub/edwards.hpp"
#include "jubjub/montgomery.hpp"

namespace kvolt::jubjub {

// The six protocol generators, in their fixed storage order; the circuits
// address the fixed-base tables by the same index.
enum class FixedGenerator : std::size_t {
  G_proof = 0,       // group_hash("", "Kvolt_H_"): nk = [nsk] G_proof
  G_note_rand = 1,   // ("r", "Kvolt_PH"): note commitment randomness
  G_nullifier = 2,   // ("", "Kvolt_J_"): nullifier position mixing
  G_value = 3,       // ("v", "Kvolt_cv"): value commitment, value term
  G_value_rand = 4,  // ("r", "Kvolt_cv"): value commitment randomness, binding key
  G_spend = 5,       // ("", "Kvolt_G_"): spend authorisation
};

inline constexpr std::size_t kFixedGeneratorCount = 6;
inline constexpr std::size_t kPedersenSegments = 5;
inline constexpr std::size_t kExpTablesPerGenerator = 32;  // 8-bit windows over 256 bits
inline constexpr std::size_t kExpTableSize = 256;
inline constexpr std::size_t kPedersenCircuitWindows = 63;
inline constexpr std::size_t kPedersenCircuitWindowSize = 4;
inline constexpr std::size_t kFixedBaseWindows = 84;
inline constexpr std::size_t kFixedBaseWindowSize = 8;
// Signed digits in [-16, 15] of 5 bits each: 51 cover 252-bit scalars, the
// last digit absorbing the final carry (252 - 250 bits plus one stay below 16).
inline constexpr unsigned kFixedBaseSignedWindowBits = 5;
inline constexpr std::size_t kFixedBaseSignedWindows = 51;
inline constexpr std::size_t kFixedBaseSignedWindowSize = 16;

using ExpTable = std::array<std::array<PrimeOrderPoint, kExpTableSize>, kExpTablesPerGenerator>;
using PedersenCircuitTable =
    std::array<std::array<MontgomeryAffine, kPedersenCircuitWindowSize>, kPedersenCircuitWindows>;
using FixedBaseCircuitTable =
    std::array<std::array<EdwardsAffine, kFixedBaseWindowSize>, kFixedBaseWindows>;

// A table entry prepared for addition: (y + x, y - x, 2d*t) of its affine
// form (z = 1), saving two multiplications and several additions per table
// addition.
struct PreparedPoint {
  Fr y_plus_x;
  Fr y_minus_x;
  Fr t2d;
};
using PreparedExpTable = std::array<std::array<PreparedPoint, kExpTableSize>, kExpTablesPerGenerator>;
using PreparedFixedBaseTable =
    std::array<std::array<PreparedPoint, kFixedBaseSignedWindowSize>, kFixedBaseSignedWindows>;

struct JubjubConstants {
  Fr curve_d;     // d = -10240/10241
  Fr mont_a;      // A = 40962
  Fr mont_2a;     // 2*A
  Fr mont_scale;  // Edwards-Montgomery scaling constant

  // P_0..P_4 = derive_generator(m as 4 bytes little-endian, "Kvolt_PH").
  std::array<PrimeOrderPoint, kPedersenSegments> pedersen_generators;
  std::vector<ExpTable> pedersen_exp_tables;                   // kPedersenSegments entries
  // The same points as pedersen_exp_tables, prepared (what pedersen_hash reads).
  std::vector<PreparedExpTable> pedersen_prepared_tables;      // kPedersenSegments entries
  std::vector<PedersenCircuitTable> pedersen_circuit_tables;   // kPedersenSegments entries
  // Indexed by FixedGenerator.
  std::array<PrimeOrderPoint, kFixedGeneratorCount> fixed_generators;
  std::vector<FixedBaseCircuitTable> fixed_base_circuit_tables;  // kFixedGeneratorCount entries
  // Multiples of the generators for signed windows (what fixed_base_mul reads).
  std::vector<PreparedFixedBaseTable> fixed_base_prepared_tables;  // kFixedGeneratorCount entries

  const PrimeOrderPoint& generator(FixedGenerator g) const {
    return fixed_generators[static_cast<std::size_t>(g)];
  }
  const FixedBaseCircuitTable& fixed_base_circuit_table(FixedGenerator g) const {
    return fixed_base_circuit_tables[static_cast<std::size_t>(g)];
  }
};

// The shared table; the first call builds it (concurrent first callers wait for
// that one construction). A failure of construction is an internal failure.
const JubjubConstants& jubjub_constants();

// Builds a fresh table (what jubjub_constants() does once). For tests and
// benchmarks of the construction itself; production code uses the shared one.
JubjubConstants build_jubjub_constants();

// candidates[index], negated when negate is all ones, in constant time: every
// candidate is read and the wanted one kept by masks, so neither the index
// nor the sign steers a branch or an address. An index past the end gives the
// neutral element (1, 1, 0).
PreparedPoint select_prepared_ct(std::span<const PreparedPoint> candidates, std::uint64_t index,
                                 std::uint64_t negate);

// [scalar] G for a fixed generator, from its prepared fixed-base window table:
// the scalar recoded into 51 signed 5-bit digits, one table addition per
// digit (every entry of the window read, the sign applied by a mask), no
// doublings.
// Same group element as G.mul(scalar) for every 256-bit scalar (scalars of
// more than 252 bits take the variable-base path).
// The bit-length test makes this variable-time in the scalar's size; the Fs
// form (always below 2^252) is constant-time.
PrimeOrderPoint fixed_base_mul(FixedGenerator g, const Scalar256& scalar);
// The windowed sum alone, constant-time. Requires scalar < 2^252.
PrimeOrderPoint fixed_base_mul_252(FixedGenerator g, const Scalar256& scalar);
inline PrimeOrderPoint fixed_base_mul(FixedGenerator g, const Fs& scalar) {
  return fixed_base_mul_252(g, scalar.to_canonical());
}

// [scalar] P from an exponentiation table of P (table k entry j = [j*256^k]P):
// while the integer is non-zero, add entry (low byte) of the next table and
// shift right by 8. At most 32 additions, no doublings. Variable-time (the
// entries read and their number follow the scalar's bytes).
PrimeOrderPoint exp_table_mul(const ExpTable& table, const Scalar256& scalar);

}  // namespace kvolt::jubjub
