/*
 * Turns short tags into the fixed Jubjub generators, expands each generator into tables of its
 * multiples, and multiplies by scalars with those tables. The build runs in one direction:
 * generators are derived and checked first, then the tables are filled window by window, each
 * window starting from the base point the previous one left behind. Callers share a single
 * instance, built on first use and only read afterwards. The multiplication routines split a
 * scalar into bytes or signed 5-bit digits and sum one table entry per window, so they need no
 * doublings.
 */
#include "jubjub/constants.hpp"

#include <mutex>
#include <span>
#include <string>

#include "jubjub/curve.hpp"
#include "jubjub/extended_formulas.hpp"
#include "jubjub/group_hash.hpp"
#include "jubjub/montgomery.hpp"
#include "util/error.hpp"

namespace kvolt::jubjub {

namespace {

util::Bytes bytes_of(std::string_view s) { return util::Bytes(s.begin(), s.end()); }

// Every generator must be non-neutral and distinct from the ones after it.
template <std::size_t N>
void check_generators(const std::array<PrimeOrderPoint, N>& gens) {
  // A neutral generator would make its term vanish for every scalar, and two equal ones would let
  // different scalar pairs give the same sum.
  for (std::size_t i = 0; i < N; ++i) {
    if (gens[i].is_zero()) internal_failure("Neutral element!");
    for (std::size_t j = i + 1; j < N; ++j)
      if (gens[i] == gens[j]) internal_failure("Duplicate generator!");
  }
}

// Rescales every point to z = 1 with one inversion (Montgomery's trick):
// the same points, and cheaper to add (see exp_table_mul).
void normalize(std::span<PrimeOrderPoint> points) {
  // prefix[i] holds the product of the z values before i, excluding z_i itself, so prefix[0] is
  // one.
  std::vector<Fr> prefix(points.size());
  Fr acc = Fr::one();
  for (std::size_t i = 0; i < points.size(); ++i) {
    prefix[i] = acc;
    acc *= points[i].z();
  }
  // A single zero z makes the whole product zero, so this one check covers every point.
  const auto inv = acc.inverse_vartime();
  if (!inv) internal_failure("Jubjub point with z = 0");
  Fr rest = *inv;  // (z_0 ... z_{i})^-1 at step i
  for (std::size_t i = points.size(); i-- > 0;) {
    // With three points, step 2 computes (z_0 z_1 z_2)^-1 * (z_0 z_1) = 1/z_2; multiplying rest by
    // z_2 then leaves (z_0 z_1)^-1 for step 1.
    const Fr zinv = rest * prefix[i];
    // Must read z before the point is overwritten below with z = 1.
    rest *= points[i].z();
    const Fr x = points[i].x() * zinv, y = points[i].y() * zinv;
    points[i] = PrimeOrderPoint::from_extended_unchecked(x, y, x * y, Fr::one());
  }
}

// Table k entry j = [j * 256^k] p, every entry with z = 1.
void build_exp_table(ExpTable& table, PrimeOrderPoint g) {
  for (auto& window : table) {
    // Entry 0 lets a zero byte in the middle of a scalar be added like any other byte.
    window[0] = PrimeOrderPoint::zero();
    for (std::size_t j = 1; j < kExpTableSize; ++j) window[j] = window[j - 1] + g;
    // Eight doublings take the base from [256^k] p to [256^(k+1)] p for the next window.
    for (int i = 0; i < 8; ++i) g = g.doubled();
    normalize(window);
  }
}

// Window k = Montgomery affine [1]Q..[4]Q with Q = [16^k] p.
void build_pedersen_circuit_table(PedersenCircuitTable& table, const PrimeOrderPoint& p) {
  MontgomeryPoint q = MontgomeryPoint::from_edwards(p);
  for (auto& window : table) {
    // Starts at [1]Q, so the first addition below adds q to itself and has to work for equal
    // operands.
    MontgomeryPoint acc = q;
    for (std::size_t i = 0; i < kPedersenCircuitWindowSize; ++i) {
      const auto affine = acc.to_affine();
      if (!affine) internal_failure("cannot produce O");
      window[i] = *affine;
      acc = acc.add(q);
    }
    for (int i = 0; i < 4; ++i) q = q.doubled();
  }
}

// Window k = affine [0]B..[7]B with B = [8^k] g, [0]B written (0, 1).
void build_fixed_base_circuit_table(FixedBaseCircuitTable& table, PrimeOrderPoint g) {
  for (auto& window : table) {
    window[0] = EdwardsAffine{Fr::zero(), Fr::one()};
    PrimeOrderPoint acc = g;
    for (std::size_t i = 1; i < kFixedBaseWindowSize; ++i) {
      window[i] = acc.to_affine();
      // After seven additions acc has gone from [1]B to [8]B, which is the next window's base, so
      // no doublings are needed.
      acc = acc + g;
    }
    g = acc;  // [8] g
  }
}

// The input is affine, so t = x * y. The constant comes from curve_constants() because this runs
// while the shared table is being built, and calling jubjub_constants() here would re-enter its
// call_once.
PreparedPoint prepare(const EdwardsAffine& p) {
  return PreparedPoint{p.y + p.x, p.y - p.x, p.x * p.y * curve_constants().curve_2d};
}

// Window k = [1]B..[16]B prepared, with B = [32^k] g.
void build_fixed_base_prepared_table(PreparedFixedBaseTable& table, PrimeOrderPoint g) {
  for (auto& window : table) {
    // There is no entry for zero: entry i is [i+1]B, and the last one, [16]B, serves the digit
    // -16.
    std::array<PrimeOrderPoint, kFixedBaseSignedWindowSize> multiples;
    multiples[0] = g;
    for (std::size_t i = 1; i < multiples.size(); ++i) multiples[i] = multiples[i - 1] + g;
    g = multiples.back().doubled();  // [32] g
    normalize(multiples);
    for (std::size_t i = 0; i < multiples.size(); ++i)
      window[i] = prepare(EdwardsAffine{multiples[i].x(), multiples[i].y()});
  }
}

}  // namespace

JubjubConstants build_jubjub_constants() {
  JubjubConstants c;
  const CurveConstants& curve = curve_constants();
  c.curve_d = curve.curve_d;
  c.mont_a = curve.mont_a;
  c.mont_2a = curve.mont_2a;
  c.mont_scale = curve.mont_scale;

  for (std::uint32_t m = 0; m < kPedersenSegments; ++m) {
    std::array<std::uint8_t, 4> tag;
    // Segment 1, for example, gives the tag bytes 01 00 00 00.
    util::store_u32_le(tag.data(), m);
    c.pedersen_generators[m] = derive_generator(tag, kPedersenHashPersonalization);
  }
  check_generators(c.pedersen_generators);

  c.pedersen_exp_tables.resize(kPedersenSegments);
  c.pedersen_prepared_tables.resize(kPedersenSegments);
  for (std::size_t m = 0; m < kPedersenSegments; ++m) {
    // Has to come before the prepared entries, which take x and y as affine coordinates and so
    // rely on the normalized z = 1.
    build_exp_table(c.pedersen_exp_tables[m], c.pedersen_generators[m]);
    for (std::size_t k = 0; k < kExpTablesPerGenerator; ++k)
      for (std::size_t j = 0; j < kExpTableSize; ++j) {
        const PrimeOrderPoint& e = c.pedersen_exp_tables[m][k][j];  // z = 1
        c.pedersen_prepared_tables[m][k][j] = prepare(EdwardsAffine{e.x(), e.y()});
      }
  }

  const struct {
    FixedGenerator which;
    std::string_view message;
    std::string_view personalization;
  } kFixed[kFixedGeneratorCount] = {
      {FixedGenerator::G_proof, "", kProofGenerationKeyPersonalization},
      {FixedGenerator::G_note_rand, "r", kPedersenHashPersonalization},
      {FixedGenerator::G_nullifier, "", kNullifierPositionPersonalization},
      {FixedGenerator::G_value, "v", kValueCommitmentPersonalization},
      {FixedGenerator::G_value_rand, "r", kValueCommitmentPersonalization},
      {FixedGenerator::G_spend, "", kSpendingKeyPersonalization},
  };
  // The slot comes from the enum value, not from the row's position in the list.
  for (const auto& f : kFixed)
    c.fixed_generators[static_cast<std::size_t>(f.which)] = derive_generator(bytes_of(f.message), f.personalization);
  check_generators(c.fixed_generators);

  c.pedersen_circuit_tables.resize(kPedersenSegments);
  for (std::size_t m = 0; m < kPedersenSegments; ++m)
    build_pedersen_circuit_table(c.pedersen_circuit_tables[m], c.pedersen_generators[m]);

  c.fixed_base_circuit_tables.resize(kFixedGeneratorCount);
  c.fixed_base_prepared_tables.resize(kFixedGeneratorCount);
  for (std::size_t g = 0; g < kFixedGeneratorCount; ++g) {
    build_fixed_base_circuit_table(c.fixed_base_circuit_tables[g], c.fixed_generators[g]);
    build_fixed_base_prepared_table(c.fixed_base_prepared_tables[g], c.fixed_generators[g]);
  }
  return c;
}

const JubjubConstants& jubjub_constants() {
  // Built once under the guard and intentionally never freed: it must outlive
  // every thread that may still read it at process exit. If construction
  // throws, call_once lets the next caller try again.
  static std::once_flag once;
  // A plain pointer is enough: call_once orders the write before every return from it, and the
  // pointer is read only after that.
  static const JubjubConstants* instance = nullptr;
  std::call_once(once, [] { instance = new JubjubConstants(build_jubjub_constants()); });
  return *instance;
}

namespace detail {

Ext exp_table_accumulate(Ext acc, const ExpTable& table, const Scalar256& scalar) {
  Scalar256 rest = scalar;
  // For scalar 0x0203 this adds table[0][3] and table[1][2], giving 3 + 2 * 256 = 515 times the
  // point. A zero scalar returns acc unchanged.
  for (std::size_t k = 0; !rest.is_zero(); ++k) {
    const PrimeOrderPoint& entry = table[k][rest.limbs[0] & 0xff];
    const Ext q{entry.x(), entry.y(), entry.t(), entry.z()};
    // Entries of the shared tables have z = 1 and take the cheaper addition.
    acc = entry.z() == Fr::one() ? add_z1(acc, q) : add_unified(acc, q);
    for (int i = 0; i < 4; ++i) {  // rest >>= 8
      rest.limbs[i] >>= 8;
      // Going upwards, limb i + 1 is read before it is shifted itself, so its low byte is still
      // there to move into the top of limb i.
      if (i < 3) rest.limbs[i] |= rest.limbs[i + 1] << 56;
    }
  }
  return acc;
}

Ext prepared_table_accumulate(Ext acc, const PreparedExpTable& table, const Scalar256& scalar) {
  Scalar256 rest = scalar;
  for (std::size_t k = 0; !rest.is_zero(); ++k) {
    const PreparedPoint& q = table[k][rest.limbs[0] & 0xff];
    // Prepared entries stand for points with z = 1, so twice z is the constant 2, which the flag
    // states; the zero merely fills the slot.
    acc = add_cached(acc, Cached{q.y_plus_x, q.y_minus_x, q.t2d, Fr::zero()}, /*z2_is_2=*/true);
    for (int i = 0; i < 4; ++i) {  // rest >>= 8
      rest.limbs[i] >>= 8;
      if (i < 3) rest.limbs[i] |= rest.limbs[i + 1] << 56;
    }
  }
  return acc;
}

}  // namespace detail

PrimeOrderPoint exp_table_mul(const ExpTable& table, const Scalar256& scalar) {
  const detail::Ext r = detail::exp_table_accumulate(detail::Ext::neutral(), table, scalar);
  return PrimeOrderPoint::from_extended_unchecked(r.x, r.y, r.t, r.z);
}

PrimeOrderPoint fixed_base_mul(FixedGenerator g, const Scalar256& scalar) {
  // The windows cover scalars below 2^252; wider ones take the variable-base path.
  if (scalar.num_bits() > 252) return jubjub_constants().generator(g).mul(scalar);
  return fixed_base_mul_252(g, scalar);
}

PreparedPoint select_prepared_ct(std::span<const PreparedPoint> candidates, std::uint64_t index,
                                 std::uint64_t negate) {
  // The neutral point (0, 1) has y + x = 1, y - x = 1 and t = 0, hence (1, 1, 0).
  return detail::select_negated(candidates, PreparedPoint{Fr::one(), Fr::one(), Fr::zero()}, index, negate);
}

// Scalar 20 recodes to the digits -12 and 1: window 0 supplies entry 11 negated, -[12]G, window 1
// supplies entry 0, [32]G, and the sum is [20]G.
PrimeOrderPoint fixed_base_mul_252(FixedGenerator g, const Scalar256& scalar) {
  const PreparedFixedBaseTable& table = jubjub_constants().fixed_base_prepared_tables[static_cast<std::size_t>(g)];
  // Below 2^252 the top window holds at most 2 bits plus a carry, so the
  // final carry of the recoding is zero.
  const auto digits = detail::signed_digits<kFixedBaseSignedWindowBits, kFixedBaseSignedWindows>(scalar);
  const PreparedPoint neutral{Fr::one(), Fr::one(), Fr::zero()};
  detail::Ext acc = detail::Ext::neutral();
  // Runs through all windows even when the remaining digits are zero, adding the neutral entry, so
  // the number of additions does not reveal the scalar's size.
  for (std::size_t k = 0; k < kFixedBaseSignedWindows; ++k) {
    const PreparedPoint q = detail::select_multiple(table[k], neutral, digits[k]);
    acc = detail::add_cached(acc, detail::Cached{q.y_plus_x, q.y_minus_x, q.t2d, Fr::zero()}, /*z2_is_2=*/true);
  }
  return PrimeOrderPoint::from_extended_unchecked(acc.x, acc.y, acc.t, acc.z);
}

}  // namespace kvolt::jubjub
