/*
 * Checks the derived curve generators and the tables built from them. Stored vectors pin the
 * hash-to-point derivation, the constant-time routines are compared with their variable-time
 * counterparts, and sampled table entries and table-driven multiplications are compared with
 * reference_mul, the plain double-and-add. The shared constants come from jubjub_constants(), and
 * the last test confirms that concurrent callers get one instance and that a fresh build agrees
 * with it.
 */
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "fields/constant_time_sqrt.hpp"
#include "jubjub_test_util.hpp"

namespace kvolt::jubjub {
namespace {

using testing::hex;
using testing::reference_mul;
using testing::SeededRandom;
using testing::shifted;

// Maps a vector's name to the constant it describes. A two-character name starting with P is an
// index into the Pedersen generators, so P3 gives entry 3; other names go through the map, whose
// at() throws for an unknown name.
const PrimeOrderPoint& named_generator(const std::string& name) {
  static const std::map<std::string, FixedGenerator> kNames = {
      {"G_proof", FixedGenerator::G_proof},           {"G_note_rand", FixedGenerator::G_note_rand},
      {"G_nullifier", FixedGenerator::G_nullifier},   {"G_value", FixedGenerator::G_value},
      {"G_value_rand", FixedGenerator::G_value_rand}, {"G_spend", FixedGenerator::G_spend}};
  const JubjubConstants& c = jubjub_constants();
  if (name.size() == 2 && name[0] == 'P') return c.pedersen_generators.at(static_cast<std::size_t>(name[1] - '0'));
  return c.generator(kNames.at(name));
}

TEST(JubjubGenerators, MatchVectorsWithTheirCounters) {
  const auto generators = kvolt::test::load_vector("jubjub.json")["generators"];
  ASSERT_EQ(generators.size(), kPedersenSegments + kFixedGeneratorCount);
  for (const auto& g : generators) {
    const std::string name = g["name"];
    SCOPED_TRACE(name);
    const auto message = kvolt::test::from_hex(g["message"]);
    // The start value makes a derivation that never writes the counter show up as a mismatch with
    // the vector's counter.
    std::uint8_t counter = 0xff;
    const PrimeOrderPoint p = derive_generator(message, g["personalization"].get<std::string>(), &counter);
    EXPECT_EQ(counter, g["counter"].get<int>());
    EXPECT_EQ(hex(p.to_bytes()), g["point"].get<std::string>());
    EXPECT_EQ(named_generator(name), p);
    // The winning tag hashes straight to the point; every earlier counter fails.
    EXPECT_EQ(group_hash(kvolt::test::from_hex(g["tag"]), g["personalization"].get<std::string>()), p);
    // With a winning counter of 2, the message followed by byte 0 and by byte 1 must both fail to
    // hash to a point. With counter 0 the loop has nothing to check.
    for (int earlier = 0; earlier < counter; ++earlier) {
      auto tag = message;
      tag.push_back(static_cast<std::uint8_t>(earlier));
      EXPECT_FALSE(group_hash(tag, g["personalization"].get<std::string>()).has_value());
    }
  }
}

TEST(JubjubGenerators, GroupHashRequiresAnEightBytePersonalization) {
  // The string has seven characters, one short of the required length.
  EXPECT_THROW(group_hash({}, "Kvolt_G"), InternalFailure);
}

// The constant-time group hash against the variable-time one: random tags
// meet both decoding failures (y >= r, no x for y) and present points.
TEST(JubjubGenerators, ConstantTimeGroupHashMatches) {
  SeededRandom rng(31);
  std::map<std::string, int> seen;
  for (std::size_t i = 0; i < 64 * kvolt::test::iterations(); ++i) {
    std::array<std::uint8_t, 11> tag;
    rng.fill(tag);
    const auto expected = group_hash(tag, kDiversifierPersonalization);
    const MaskedPoint got = group_hash_ct(tag, kDiversifierPersonalization);
    ++seen[expected ? "present" : "absent"];
    // The validity flag is a whole-word mask, all ones or zero, so a caller can use it for masking
    // without a branch.
    ASSERT_EQ(got.valid, expected ? ~std::uint64_t{0} : 0) << hex(tag);
    // An absent result still carries a defined point, the first Pedersen generator, so the point
    // alone does not tell success from failure; callers have to consult the mask.
    EXPECT_EQ(got.point, expected ? *expected : jubjub_constants().pedersen_generators[0]) << hex(tag);
  }
  // These counts guard the test itself: if the random tags met only one outcome, the comparison
  // above would prove little.
  EXPECT_GT(seen["present"], 0);
  EXPECT_GT(seen["absent"], 0);
  EXPECT_THROW(group_hash_ct({}, "Kvolt_G"), InternalFailure);
}

// The constant-time square root of a ratio: a root exactly for squares
// (zero included), whichever of the pair it is.
TEST(JubjubGenerators, ConstantTimeSqrtRatioMatches) {
  SeededRandom rng(32);
  std::vector<std::pair<Fr, Fr>> cases = {{Fr::zero(), Fr::one()}, {Fr::one(), Fr::one()},
                                          {-Fr::one(), Fr::one()}, {Fr::root_of_unity(), Fr::one()}};
  for (std::size_t i = 0; i < 16 * kvolt::test::iterations(); ++i) {
    const Fr u = Fr::random(rng), v = Fr::random(rng);
    cases.push_back({u, v});
    // (u^2 * v) / v = u^2, so a root is certain to exist, while the plain random pair above may go
    // either way.
    cases.push_back({u.squared() * v, v});  // always a square ratio
  }
  for (const auto& [u, v] : cases) {
    // The ratio u / v is undefined for v = 0, so such a draw is dropped.
    if (v.is_zero()) continue;
    const auto expected = Fr::sqrt_ratio(u, v);
    const auto got = fields::sqrt_ratio_ct(u, v);
    ASSERT_EQ(got.is_square, expected ? ~std::uint64_t{0} : 0) << u.to_canonical().to_hex_text();
    if (expected) {
      // Squaring the root accepts either sign; comparing with the root in expected would reject a
      // correct answer of the opposite sign.
      EXPECT_EQ(got.root.squared() * v, u);
    }
  }
}

TEST(JubjubGenerators, ExponentiationTablesHoldTheirMultiples) {
  const JubjubConstants& c = jubjub_constants();
  ASSERT_EQ(c.pedersen_exp_tables.size(), kPedersenSegments);
  // Pairs are (table k, entry j), and the entry must be j * 2^(8k) times the generator. For
  // example (5, 77) is 77 * 2^40, (0, 0) is the identity, and (31, 255) covers the top byte of a
  // 256-bit scalar.
  const std::pair<unsigned, unsigned> samples[] = {{0, 0}, {0, 1}, {0, 255}, {1, 1}, {5, 77}, {17, 200}, {31, 255}};
  for (std::size_t m = 0; m < kPedersenSegments; ++m) {
    for (auto [k, j] : samples) {
      EXPECT_EQ(c.pedersen_exp_tables[m][k][j], reference_mul(c.pedersen_generators[m], shifted(j, 8 * k)))
          << "segment " << m << " table " << k << " entry " << j;
    }
  }
}

TEST(JubjubGenerators, PedersenCircuitTablesHoldMontgomeryMultiples) {
  const JubjubConstants& c = jubjub_constants();
  ASSERT_EQ(c.pedersen_circuit_tables.size(), kPedersenSegments);
  for (std::size_t m = 0; m < kPedersenSegments; ++m) {
    for (unsigned k : {0u, 1u, 40u, 62u}) {
      for (unsigned i = 0; i < kPedersenCircuitWindowSize; ++i) {
        // Entry i of window k is (i + 1) * 16^k times the generator, so window 1 starts 16, 32,
        // 48. Counting starts at one because the identity has no affine Montgomery coordinates,
        // which is also why to_affine is asserted to succeed.
        const auto expected =
            MontgomeryPoint::from_edwards(reference_mul(c.pedersen_generators[m], shifted(i + 1, 4 * k))).to_affine();
        ASSERT_TRUE(expected);
        EXPECT_EQ(c.pedersen_circuit_tables[m][k][i], *expected) << "segment " << m << " window " << k << " entry " << i;
      }
    }
  }
}

TEST(JubjubGenerators, FixedBaseCircuitTablesHoldAffineMultiples) {
  const JubjubConstants& c = jubjub_constants();
  ASSERT_EQ(c.fixed_base_circuit_tables.size(), kFixedGeneratorCount);
  for (std::size_t g = 0; g < kFixedGeneratorCount; ++g) {
    const auto which = static_cast<FixedGenerator>(g);
    for (unsigned k : {0u, 1u, 50u, 83u}) {
      const auto& window = c.fixed_base_circuit_table(which)[k];
      // Unlike the Pedersen circuit tables, these windows include the zero multiple, stored as the
      // affine identity (0, 1).
      EXPECT_EQ(window[0], (EdwardsAffine{Fr::zero(), Fr::one()}));
      // Windows are three bits wide: entry i of window k is i * 8^k times the generator, so window
      // 83 begins at bit 249.
      for (unsigned i = 1; i < kFixedBaseWindowSize; ++i)
        EXPECT_EQ(window[i], reference_mul(c.generator(which), shifted(i, 3 * k)).to_affine())
            << "generator " << g << " window " << k << " entry " << i;
    }
  }
}

TEST(JubjubGenerators, TableMultiplicationsMatchDoubleAndAdd) {
  SeededRandom rng(11);
  const JubjubConstants& c = jubjub_constants();
  Scalar256 all_ones;
  all_ones.limbs.fill(~std::uint64_t{0});
  std::vector<Scalar256> scalars = testing::recoding_edge_scalars();
  Scalar256 below_2_252 = shifted(1, 252);
  // This gives 2^252 - 1, the value just below the 2^252 that is also in the list.
  below_2_252.sub_noborrow(Scalar256::from_u64(1));
  // The largest scalars of the windowed path (the top window's carry), and
  // scalars past it.
  for (const Scalar256& k : {Fs::characteristic(), below_2_252, testing::repeated_group(16, 5, 250), shifted(1, 252),
                             all_ones})
    scalars.push_back(k);
  for (std::size_t i = 0; i < kvolt::test::iterations(); ++i) scalars.push_back(Fs::random(rng).to_canonical());
  for (const Scalar256& k : scalars) {
    SCOPED_TRACE(k.to_hex_text());
    for (std::size_t g = 0; g < kFixedGeneratorCount; ++g) {
      const PrimeOrderPoint want = reference_mul(c.fixed_generators[g], k);
      EXPECT_EQ(fixed_base_mul(static_cast<FixedGenerator>(g), k), want) << g;
      // The Fs overload takes a canonical value, so scalars at or above the group order, such as
      // the order itself or 2^256 - 1, are tried only through the Scalar256 overload.
      if (k < Fs::characteristic()) {
        EXPECT_EQ(fixed_base_mul(static_cast<FixedGenerator>(g), Fs::from_canonical(k)), want) << g;
      }
    }
    EXPECT_EQ(exp_table_mul(c.pedersen_exp_tables[2], k), reference_mul(c.pedersen_generators[2], k));
  }
}

TEST(JubjubGenerators, BuiltOnceAndDeterministic) {
  std::vector<const JubjubConstants*> seen(4, nullptr);
  {
    // The inner scope matters: jthread joins in its destructor, so all slots are written before
    // they are read below. Each thread writes its own slot, and seen must not be resized while
    // they run.
    std::vector<std::jthread> threads;
    for (auto& s : seen) threads.emplace_back([&s] { s = &jubjub_constants(); });
  }
  for (const auto* s : seen) EXPECT_EQ(s, &jubjub_constants());

  // A second, independent build must reproduce the shared one. Generators are compared in full,
  // but for the circuit tables one high entry per segment or generator stands for the rest.
  const JubjubConstants fresh = build_jubjub_constants();
  const JubjubConstants& shared = jubjub_constants();
  for (std::size_t m = 0; m < kPedersenSegments; ++m) {
    EXPECT_EQ(fresh.pedersen_generators[m].to_bytes(), shared.pedersen_generators[m].to_bytes());
    EXPECT_EQ(fresh.pedersen_circuit_tables[m][62][3], shared.pedersen_circuit_tables[m][62][3]);
  }
  for (std::size_t g = 0; g < kFixedGeneratorCount; ++g) {
    EXPECT_EQ(fresh.fixed_generators[g].to_bytes(), shared.fixed_generators[g].to_bytes());
    EXPECT_EQ(fresh.fixed_base_circuit_tables[g][83][7], shared.fixed_base_circuit_tables[g][83][7]);
  }
}

}  // namespace
}  // namespace kvolt::jubjub
