/*
 * Checks the curve arithmetic by reaching one result along separate routes and requiring them to
 * agree: defining equations, byte encodings and stored vectors, a reference multiplication, the
 * group laws, and the Montgomery form against the Edwards form. Two helpers supply the less
 * friendly inputs, points of unknown order and a point of order exactly 8, whose multiples give
 * the whole small torsion subgroup. The tests share no state. Those that need random data start
 * their own generator from a constant seed, and several take their number of rounds from
 * kvolt::test::iterations().
 */
#include <gtest/gtest.h>

#include "jubjub/extended_formulas.hpp"
#include "jubjub_test_util.hpp"

namespace kvolt::jubjub {
namespace {

using testing::hex;
using testing::hex32;
using testing::random_point;
using testing::reference_mul;
using testing::SeededRandom;

// A point of unknown order whose y is random.
EdwardsPoint random_curve_point(primitives::RandomSource& rng) {
  // Not every y belongs to a point of the curve, so recover_from_y can come back empty; the loop
  // draws a fresh sign and y until one fits. Nothing clears the cofactor here, so the result may
  // carry a torsion part.
  for (;;) {
    const bool sign = (rng.next_u32() & 1) != 0;
    if (auto p = EdwardsPoint::recover_from_y(Fr::random(rng), sign)) return *p;
  }
}

// A point of order exactly 8: [s]P is in the torsion subgroup, and has order 8
// for a good share of random P.
EdwardsPoint order8_point() {
  SeededRandom rng(8);
  for (;;) {
    // The whole group has 8s elements, so multiplying by s removes the prime-order part and leaves
    // a point whose order divides 8.
    const EdwardsPoint t = random_curve_point(rng).mul(Fs::characteristic());
    // Two doublings give [4]t, which is neutral for orders 1, 2 and 4. If it is not neutral, order
    // 8 is the one choice left.
    if (!t.doubled().doubled().is_zero()) return t;
  }
}

TEST(JubjubCurve, ConstantsMatchTheirDefinitions) {
  const CurveConstants& c = curve_constants();
  // d = -10240/10241, scale^2 = -4/(1 + d), A = 40962.
  EXPECT_EQ(c.curve_d * Fr::from_u64(10241), -Fr::from_u64(10240));
  // Multiplied out, the definitions need no field inversion, so a fault in inversion cannot hide a
  // wrong constant.
  EXPECT_EQ(c.mont_scale.squared() * (Fr::one() + c.curve_d), -Fr::from_u64(4));
  EXPECT_EQ(c.mont_a, Fr::from_u64(40962));
  EXPECT_EQ(c.mont_2a, Fr::from_u64(81924));
  EXPECT_EQ(c.curve_2d, c.curve_d + c.curve_d);
  const JubjubConstants& j = jubjub_constants();
  EXPECT_EQ(j.curve_d, c.curve_d);
  EXPECT_EQ(j.mont_scale, c.mont_scale);
}

TEST(JubjubCurve, NeutralElementEncoding) {
  // The neutral point is (0, 1): y = 1 in little-endian bytes puts 1 in the first byte, and x = 0
  // leaves the sign bit clear.
  std::array<std::uint8_t, 32> expected{};
  expected[0] = 1;
  EXPECT_EQ(PrimeOrderPoint::zero().to_bytes(), expected);
  const EdwardsPoint decoded = EdwardsPoint::from_bytes(expected);
  EXPECT_TRUE(decoded.is_zero());
  EXPECT_EQ(decoded, EdwardsPoint::zero());
}

TEST(JubjubCurve, DecodingErrors) {
  std::array<std::uint8_t, 32> all_ff;
  // Even without the sign bit this is 2^255 - 1, still above r, so the range check has to refuse
  // it before any square root matters.
  all_ff.fill(0xff);
  // r itself, and y = 2, for which (y^2 - 1)/(d y^2 + 1) is not a square.
  const auto y_is_r = hex32("01000000fffffffffe5bfeff02a4bd5305d8a10908d83933487d9d2953a7ed73");
  std::array<std::uint8_t, 32> y_is_2{};
  y_is_2[0] = 2;
  const struct {
    std::vector<std::uint8_t> bytes;
    const char* message;
  } cases[] = {
      {{all_ff.begin(), all_ff.end()}, "y is not in field"},
      {{y_is_r.begin(), y_is_r.end()}, "y is not in field"},
      {{y_is_2.begin(), y_is_2.end()}, "not on curve"},
      {std::vector<std::uint8_t>(31, 1), "failed to fill whole buffer"},
  };
  for (const auto& c : cases) {
    try {
      EdwardsPoint::from_bytes(c.bytes);
      // Reached when no exception was thrown. Without this line an encoding that wrongly decodes
      // would pass unnoticed.
      ADD_FAILURE() << "decoded " << hex(c.bytes);
    } catch (const WalletError& e) {
      EXPECT_STREQ(e.what(), c.message) << hex(c.bytes);
    }
  }
  // The non-throwing decoder must refuse the same bytes and report the reason through its out
  // parameter.
  PointDecodeError::Kind why{};
  EXPECT_FALSE(EdwardsPoint::decode(all_ff, &why));
  EXPECT_EQ(why, PointDecodeError::Kind::YNotInField);
  EXPECT_FALSE(EdwardsPoint::decode(y_is_2, &why));
  EXPECT_EQ(why, PointDecodeError::Kind::NotOnCurve);
}

TEST(JubjubCurve, PointDecodingVectors) {
  const nlohmann::json vectors = kvolt::test::load_vector("jubjub.json");
  for (const auto& v : vectors["point_decoding"]) {
    SCOPED_TRACE(v["name"].get<std::string>());
    const auto bytes = kvolt::test::from_hex(v["bytes"]);
    if (!v["ok"].get<bool>()) {
      try {
        EdwardsPoint::from_bytes(bytes);
        ADD_FAILURE() << "decoded";
      } catch (const WalletError& e) {
        EXPECT_EQ(e.what(), v["error"].get<std::string>());
      }
      // Rejected vectors end here, since the fields read below describe a decoded point.
      continue;
    }
    const EdwardsPoint p = EdwardsPoint::from_bytes(bytes);
    // Compared with a separate field instead of the input, because decoding is not one-to-one: for
    // x = 0 a set sign bit is accepted and then lost.
    EXPECT_EQ(hex(p.to_bytes()), v["reencoded"].get<std::string>());
    EXPECT_EQ(p.check_prime_order().has_value(), v["prime_order"].get<bool>());
    EXPECT_EQ(hex(p.clear_cofactor().to_bytes()), v["cofactor_cleared"].get<std::string>());
  }
}

TEST(JubjubCurve, GroupLaw) {
  SeededRandom rng(1);
  for (std::size_t i = 0; i < kvolt::test::iterations(); ++i) {
    const PrimeOrderPoint p = random_point(rng), q = random_point(rng), r = random_point(rng);
    const PrimeOrderPoint sum = p + (-p);
    EXPECT_TRUE(sum.is_zero());
    EXPECT_EQ(sum, PrimeOrderPoint::zero());
    EXPECT_EQ(p + q, q + p);
    EXPECT_EQ((p + q) + r, p + (q + r));
    EXPECT_EQ(p.doubled(), p + p);
    EXPECT_EQ(p + PrimeOrderPoint::zero(), p);
    EXPECT_EQ(p - q + q, p);
    // t*z = x*y is kept by every operation.
    for (const PrimeOrderPoint& s : {p + q, p.doubled(), -p, p.mul(Fs::random(rng))})
      EXPECT_EQ(s.t() * s.z(), s.x() * s.y());
    // The encoding does not depend on the projective representative.
    const PrimeOrderPoint q2 = (q + p) - p;
    // Guards the next check: if both had the same z, equal bytes would say nothing about
    // independence from the representative.
    EXPECT_NE(q2.z(), q.z());
    EXPECT_EQ(q2.to_bytes(), q.to_bytes());
    EXPECT_EQ(EdwardsPoint::from_bytes(q.to_bytes()), EdwardsPoint(q));
  }
}

TEST(JubjubCurve, ScalarMultiplicationMatchesDoubleAndAdd) {
  SeededRandom rng(2);
  // Scalars of 256 bits take the full-width windows, those below s also the
  // Fs ones; every one must give the double-and-add result on a point of
  // unknown order, on a prime-order point and on the 8-torsion.
  std::vector<Scalar256> scalars = testing::recoding_edge_scalars();
  Scalar256 all_ones;
  all_ones.limbs.fill(~std::uint64_t{0});
  for (const Scalar256& k :
       {testing::shifted(1, 255), Fs::characteristic(), all_ones, testing::repeated_group(8, 4, 256)})
    scalars.push_back(k);
  // Each round adds one scalar with all 256 bits random, usually above s, and one drawn below s.
  for (std::size_t i = 0; i < kvolt::test::iterations(); ++i) {
    Scalar256 k;
    for (auto& limb : k.limbs) limb = rng.next_u64();
    scalars.push_back(k);
    scalars.push_back(Fs::random(rng).to_canonical());
  }
  const EdwardsPoint t8 = order8_point();
  const PrimeOrderPoint p = random_point(rng);
  const std::vector<EdwardsPoint> bases = {random_curve_point(rng), p, t8, t8.doubled(), EdwardsPoint(p) + t8};
  for (const Scalar256& k : scalars) {
    SCOPED_TRACE(k.to_hex_text());
    // The order s itself is not below s, so it goes through the full-width routine alone;
    // from_canonical is kept to values under the bound.
    const bool is_fs = k < Fs::characteristic();
    for (const EdwardsPoint& base : bases) {
      const EdwardsPoint want = reference_mul(base, k);
      std::vector<EdwardsPoint> got = {base.mul(k)};
      if (is_fs) got.push_back(base.mul(Fs::from_canonical(k)));
      for (const EdwardsPoint& r : got) {
        EXPECT_EQ(r, want);
        EXPECT_EQ(r.t() * r.z(), r.x() * r.y());  // the result's t is complete, ready for an addition
      }
    }
  }
}

TEST(JubjubCurve, PrimeOrderMultiplication) {
  SeededRandom rng(3);
  for (std::size_t i = 0; i < kvolt::test::iterations(); ++i) {
    const PrimeOrderPoint p = random_point(rng);
    const Fs a = Fs::random(rng), b = Fs::random(rng);
    // The order is passed as a 256-bit integer, so this runs a real multiplication by s that has
    // to end at the neutral point.
    EXPECT_TRUE(p.mul(Fs::characteristic()).is_zero());
    EXPECT_TRUE(p.mul(Fs::zero()).is_zero());
    EXPECT_EQ(p.mul(a) + p.mul(b), p.mul(a + b));
    EXPECT_EQ(p.mul(a).mul(b), p.mul(a * b));
    EXPECT_TRUE(EdwardsPoint(p).check_prime_order().has_value());
  }
}

TEST(JubjubCurve, SmallOrderPointsFailTheSubgroupCheck) {
  const EdwardsPoint t8 = order8_point();
  // Doubling halves the order here: 8, then 4, then 2. The affine checks below pin the last two
  // down, with (0, -1) as the point of order 2 and y = 0 for order 4.
  const EdwardsPoint t4 = t8.doubled();
  const EdwardsPoint t2 = t4.doubled();
  const EdwardsAffine t2_affine = t2.to_affine();
  EXPECT_TRUE(t2_affine.x.is_zero());
  EXPECT_EQ(t2_affine.y, -Fr::one());
  EXPECT_TRUE(t4.to_affine().y.is_zero());
  for (const EdwardsPoint& t : {t2, t4, t8}) {
    EXPECT_FALSE(t.is_zero());
    EXPECT_FALSE(t.check_prime_order().has_value());
    EXPECT_TRUE(t.clear_cofactor().is_zero());
    // Decoding its encoding gives the same point, still of small order.
    EXPECT_FALSE(EdwardsPoint::from_bytes(t.to_bytes()).check_prime_order().has_value());
  }
  SeededRandom rng(4);
  for (std::size_t i = 0; i < kvolt::test::iterations(); ++i) {
    const PrimeOrderPoint p = random_point(rng);
    // Multiplying by s removes p but not t8, because s is odd, so the sum fails the check.
    // Multiplying by 8 removes t8 instead, which leaves the same point as clearing p alone.
    const EdwardsPoint mixed = EdwardsPoint(p) + t8;
    EXPECT_FALSE(mixed.check_prime_order().has_value());
    EXPECT_EQ(mixed.clear_cofactor(), p.clear_cofactor());
    const EdwardsPoint decoded = EdwardsPoint::from_bytes(random_curve_point(rng).to_bytes());
    EXPECT_TRUE(EdwardsPoint(decoded.clear_cofactor()).check_prime_order().has_value());
  }
}

// The 8-torsion through every addition and doubling formula, all 64 pairs:
// small-order points are where incomplete formulas and their special cases
// (x = 0, y = 0, z multiples of the neutral element) break.
TEST(JubjubCurve, EveryFormulaAgreesOnTheEightTorsion) {
  using detail::Ext;
  const EdwardsPoint t8 = order8_point();
  std::array<EdwardsPoint, 8> t;
  // t[k] holds [k]t8, so adding points becomes adding indices modulo 8. The two assertions below
  // establish this: [8]t8 is neutral and the eight encodings differ pairwise.
  for (std::uint64_t k = 0; k < 8; ++k) t[k] = t8.mul(Scalar256::from_u64(k));
  ASSERT_TRUE(t8.mul(Scalar256::from_u64(8)).is_zero());
  for (std::size_t i = 0; i < 8; ++i)
    for (std::size_t j = 0; j < i; ++j) ASSERT_NE(t[i].to_bytes(), t[j].to_bytes()) << i << " " << j;

  // Ext and from_extended_unchecked both take the order x, y, t, z; swapping t and z in one of
  // these helpers would corrupt the inputs.
  auto ext = [](const EdwardsPoint& p) { return Ext{p.x(), p.y(), p.t(), p.z()}; };
  auto pt = [](const Ext& e) { return EdwardsPoint::from_extended_unchecked(e.x, e.y, e.t, e.z); };
  // z = 1 forms, for the formulas that take an affine operand.
  auto affine = [](const EdwardsPoint& p) {
    // Dividing out z makes t equal to x * y, which add_z1 and the cached addition with its last
    // argument true are given as second operand.
    const EdwardsAffine a = p.to_affine();
    return Ext{a.x, a.y, a.x * a.y, Fr::one()};
  };
  auto mont = [](const EdwardsPoint& p) { return MontgomeryPoint::from_edwards(p); };
  for (std::size_t i = 0; i < 8; ++i) {
    // For i = 5 the double is [10]t8, which is t[2].
    const EdwardsPoint& want2 = t[(2 * i) % 8];
    EXPECT_EQ(t[i].doubled(), want2) << i;
    EXPECT_EQ(pt(detail::double_ext<false>(ext(t[i]))), want2) << i;
    // The outer remainder handles i = 0, where 8 - 0 would index past the end; i = 3 gives t[5].
    EXPECT_EQ(t[i].negate(), t[(8 - i) % 8]) << i;
    EXPECT_EQ(mont(t[i]).doubled(), mont(want2)) << i;
    for (std::size_t j = 0; j < 8; ++j) {
      const EdwardsPoint& want = t[(i + j) % 8];
      EXPECT_EQ(t[i] + t[j], want) << i << "+" << j;
      EXPECT_EQ(pt(detail::add_cached(ext(t[i]), detail::to_cached(ext(t[j])))), want) << i << "+" << j;
      EXPECT_EQ(pt(detail::add_cached(ext(t[i]), detail::to_cached(affine(t[j])), true)), want) << i << "+" << j;
      EXPECT_EQ(pt(detail::add_z1(ext(t[i]), affine(t[j]))), want) << i << "+" << j;
      // For i = 3 and j = 5 the product 15 leaves t[7].
      EXPECT_EQ(t[i].mul(Scalar256::from_u64(j)), t[(i * j) % 8]) << i << "*" << j;
      EXPECT_EQ(mont(t[i]).add(mont(t[j])), mont(want)) << i << "+" << j;
    }
  }
}

TEST(JubjubCurve, SignBitOfZeroX) {
  // x = 0 for (0, 1) and (0, -1): a set sign bit is accepted and ignored.
  for (const Fr& y : {Fr::one(), -Fr::one()}) {
    const auto plain = EdwardsPoint::recover_from_y(y, false);
    const auto signed_ = EdwardsPoint::recover_from_y(y, true);
    // Stops the test before an empty optional is dereferenced below.
    ASSERT_TRUE(plain && signed_);
    EXPECT_EQ(*plain, *signed_);
    EXPECT_TRUE(plain->to_affine().x.is_zero());
  }
}

TEST(JubjubMontgomery, ConversionOfSpecialPoints) {
  // The neutral point has no affine Montgomery coordinates, so it maps to infinity and to_affine
  // returns no value.
  EXPECT_TRUE(MontgomeryPoint::from_edwards(EdwardsPoint::zero()).is_infinity());
  EXPECT_FALSE(MontgomeryPoint::from_edwards(EdwardsPoint::zero()).to_affine().has_value());
  const auto t2 = EdwardsPoint::recover_from_y(-Fr::one(), false);
  ASSERT_TRUE(t2);
  const MontgomeryPoint m = MontgomeryPoint::from_edwards(*t2);
  ASSERT_FALSE(m.is_infinity());
  EXPECT_EQ(*m.to_affine(), (MontgomeryAffine{Fr::zero(), Fr::zero()}));
  EXPECT_TRUE(m.doubled().is_infinity());  // order 2
  // Adding a point to itself must give what doubling gives, though the chord slope is 0/0 for
  // equal operands.
  EXPECT_TRUE(m.add(m).is_infinity());
}

TEST(JubjubMontgomery, GroupLawAgreesWithEdwards) {
  SeededRandom rng(5);
  const Fr a = curve_constants().mont_a;
  auto mont = [](const EdwardsPoint& p) { return MontgomeryPoint::from_edwards(p); };
  for (std::size_t i = 0; i < kvolt::test::iterations(); ++i) {
    const PrimeOrderPoint p = random_point(rng), q = random_point(rng);
    const MontgomeryPoint mp = mont(p);
    // to_affine is empty at infinity, so this dereference relies on p not being the neutral point.
    const MontgomeryAffine uv = *mp.to_affine();
    EXPECT_EQ(uv.v.squared(), uv.u * uv.u.squared() + a * uv.u.squared() + uv.u);  // on the curve
    EXPECT_EQ(mp.add(mont(q)), mont(p + q));
    EXPECT_EQ(mp.doubled(), mont(p.doubled()));
    // Equal operands, opposite operands and infinity on either side are the special cases of
    // Montgomery addition, so they are tested apart from the sum of two unrelated points.
    EXPECT_EQ(mp.add(mp), mont(p.doubled()));
    EXPECT_TRUE(mp.add(mont(-p)).is_infinity());
    EXPECT_EQ(MontgomeryPoint::infinity_point().add(mp), mp);
    EXPECT_EQ(mp.add(MontgomeryPoint::infinity_point()), mp);
  }
}

}  // namespace
}  // namespace kvolt::jubjub
