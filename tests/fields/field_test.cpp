// Laws, constants, conversions and encodings common to Fr, Fs and Fq, checked
// against GMP.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "fields/fields.hpp"
#include "support/test_support.hpp"
#include "field_oracle.hpp"
#include "util/bytes.hpp"

namespace kvolt::fields {
namespace {

using test::edge_values;
using test::element;
using test::modulus;
using test::radix;
using test::to_mpz;
using test::to_repr;
using test::value;

// Checks three prime fields against GMP: tabulated constants, arithmetic, inversion, powers, and
// conversion to and from integers and bytes. Operands typically start as GMP integers, enter the
// field through element() and come back through value() for comparison; FieldLaws instead relates
// field results to each other. Two slow models support the inversion tests, one counting steps on
// whole integers, the other building a transition matrix on 64-bit words. Random operands come
// from numbered streams of the run's seed.
template <class F>
class FieldTest : public ::testing::Test {};
using AllFields = ::testing::Types<Fr, Fs, Fq>;
TYPED_TEST_SUITE(FieldTest, AllFields, test::FieldNames);

// Edge values plus random ones.
template <class F>
std::vector<mpz_class> sample_values(unsigned long seed) {
  // A 4-limb field contributes 7 + 3 * 4 + 2 = 21 edge values. All samples are below p, as
  // element() requires.
  std::vector<mpz_class> v = edge_values<F>();
  test::OracleRandom rng(seed);
  for (std::size_t i = 0; i < kvolt::test::iterations() * 4; ++i) v.push_back(rng.below(modulus<F>()));
  return v;
}

// The published decimal form of each modulus.
template <class F>
const char* decimal_modulus() {
  if constexpr (std::is_same_v<F, Fr>)
    return "52435875175126190479447740508185965837690552500527637822603658699938581184513";
  if constexpr (std::is_same_v<F, Fs>)
    return "6554484396890773809930967563523245729705921265872317281365359162392183254199";
  return "4002409555221667393417789825735904156556882819939007885332058136124031650490837864442687629129015664037894"
         "272559787";
}

TYPED_TEST(FieldTest, TabulatedConstantsFollowFromTheModulus) {
  using F = TypeParam;
  using P = typename F::Params;
  const mpz_class p = modulus<F>();
  const mpz_class R = radix<F>();
  EXPECT_EQ(p, mpz_class(decimal_modulus<F>()));
  EXPECT_NE(mpz_probab_prime_p(p.get_mpz_t(), 30), 0);
  EXPECT_EQ(to_mpz(P::kR), R % p);
  EXPECT_EQ(to_mpz(P::kR2), (R * R) % p);
  const mpz_class word = mpz_class(1) << 64;
  // p * kInv must be -1 mod 2^64, which reads as the all-ones word 2^64 - 1.
  EXPECT_EQ(mpz_class((p * mpz_class(std::to_string(P::kInv))) % word), word - 1) << "INV is -p^-1 mod 2^64";
  EXPECT_EQ(mpz_sizeinbase(p.get_mpz_t(), 2), F::kNumBits);
  EXPECT_EQ(F::kCapacity, F::kNumBits - 1);
  EXPECT_EQ(F::kBytes, 8 * F::kLimbs);
  // The sum of two reduced values is at most 2p - 2, so below R it fits the limbs without a carry
  // out, and subtracting p once brings it into range.
  EXPECT_LT(mpz_class(2 * p), R) << "one conditional subtraction must suffice";
  EXPECT_EQ(to_mpz(F::one().montgomery()), R % p);
  EXPECT_EQ(value(F::one()), 1);
  EXPECT_TRUE(F().is_zero());
  EXPECT_TRUE(F::zero().montgomery().is_zero());
}

// Every operation, and the stored Montgomery form of its result, against GMP.
TYPED_TEST(FieldTest, ArithmeticMatchesBigIntegerOracle) {
  using F = TypeParam;
  const mpz_class p = modulus<F>();
  const mpz_class R = radix<F>();
  // Reports the first wrong result only, so one fault does not flood the log.
  const auto check = [&](const F& got, const mpz_class& want, const char* op, const mpz_class& a,
                         const mpz_class& b) {
    // want must already lie in [0, p). Comparing the stored limbs too catches a result left
    // unreduced, such as p + 3 in place of 3, which could still convert to the right value.
    if (value(got) != want || to_mpz(got.montgomery()) != mpz_class(want * R % p)) {
      ADD_FAILURE() << op << " a=" << a.get_str(16) << " b=" << b.get_str(16) << ": got "
                    << value(got).get_str(16) << " stored " << to_mpz(got.montgomery()).get_str(16) << ", want "
                    << want.get_str(16);
      return false;
    }
    return true;
  };
  const std::vector<mpz_class> edges = edge_values<F>();
  std::vector<std::pair<mpz_class, mpz_class>> pairs;
  // Ordered pairs, so a - b and b - a both occur, as does a = b: 21 * 21 = 441 pairs for a 4-limb
  // field.
  for (const auto& a : edges)
    for (const auto& b : edges) pairs.emplace_back(a, b);
  test::OracleRandom rng(1);
  for (std::size_t i = 0; i < kvolt::test::iterations() * 16; ++i) pairs.emplace_back(rng.below(p), rng.below(p));

  for (const auto& [a, b] : pairs) {
    const F x = element<F>(a), y = element<F>(b);
    F z = x;
    z.add_assign(y).mul_assign(x);
    // GMP's % keeps the dividend's sign, so a - b needs p added and a second %: with p = 7, a = 2,
    // b = 5 the steps give -3, 4, 4.
    const bool ok = check(x + y, mpz_class((a + b) % p), "add", a, b) &&
                    check(x - y, mpz_class(((a - b) % p + p) % p), "sub", a, b) &&
                    check(x * y, mpz_class(a * b % p), "mul", a, b) &&
                    check(z, mpz_class((a + b) * a % p), "add_assign then mul_assign", a, b);
    if (!ok) return;
  }
  for (const auto& a : sample_values<F>(2)) {
    const F x = element<F>(a);
    // In the negate case (p - a) % p maps a = 0 to 0; p - a alone would ask for p, which is not a
    // reduced value.
    const bool ok = check(x.squared(), mpz_class(a * a % p), "square", a, 0) &&
                    check(x.doubled(), mpz_class(2 * a % p), "double", a, 0) &&
                    check(-x, mpz_class((p - a) % p), "negate", a, 0);
    if (!ok) return;
    const auto inv = x.inverse_vartime();
    // Zero has no inverse, and the two methods report it differently: an empty optional here, the
    // value zero there. mpz_invert has no result for 0 either, hence the continue.
    if (a == 0) {
      EXPECT_FALSE(inv.has_value());
      EXPECT_TRUE(x.inverse().is_zero()) << "constant-time inverse of zero";
      continue;
    }
    ASSERT_TRUE(inv.has_value()) << a.get_str(16);
    mpz_class want;
    mpz_invert(want.get_mpz_t(), a.get_mpz_t(), p.get_mpz_t());
    if (!check(*inv, want, "inverse_vartime", a, 0)) return;
    if (!check(x.inverse(), want, "inverse", a, 0)) return;
  }
}

// The divstep routine on plain integers (the element tests only reach it
// through stored Montgomery forms): edge values, powers of two, whose
// divsteps are mostly halvings, and random values, against GMP.
TYPED_TEST(FieldTest, SafegcdInvertsPlainIntegers) {
  using F = TypeParam;
  const mpz_class p = modulus<F>();
  std::vector<mpz_class> values = sample_values<F>(6);
  for (unsigned k = 0; k < F::kNumBits; k += 7) values.push_back(mpz_class(1) << k);
  for (const auto& a : values) {
    mpz_class want = 0;
    if (a != 0) mpz_invert(want.get_mpz_t(), a.get_mpz_t(), p.get_mpz_t());
    ASSERT_EQ(to_mpz(safegcd_inverse<typename F::Params>(to_repr<F::kLimbs>(a))), want) << a.get_str(16);
  }
}

// Steps, one at a time on whole integers, until g = 0 (the count is what the
// fixed batch count must cover).
int hddivsteps_to_zero(mpz_class f, mpz_class g) {
  // delta starts at 1/2 and stays a half-integer, so it is held doubled. f stays odd, since only
  // an odd g ever replaces it. For f = 7, g = 3 the pairs run (3, -2), (3, -1), (-1, -2), (-1,
  // -1), (-1, 0): five steps.
  mpz_class delta2 = 1;  // 2 delta
  int steps = 0;
  for (; g != 0; ++steps) {
    const bool odd = mpz_odd_p(g.get_mpz_t()) != 0;
    if (delta2 > 0 && odd) {
      // A swap turns delta into 1 - delta, hence 2 - delta2. Both f and g are odd here, so their
      // difference is even and the halving is exact, for negative values too.
      delta2 = 2 - delta2;
      const mpz_class old_f = f;
      f = g;
      g = (g - old_f) / 2;
    } else {
      delta2 += 2;
      if (odd) g += f;
      g /= 2;
    }
  }
  return steps;
}

// The bound the batch count rests on, over inputs whose steps are mostly
// halvings (powers of two), near-equal and edge values and random ones.
TYPED_TEST(FieldTest, SafegcdStepBoundCoversInputs) {
  using F = TypeParam;
  const mpz_class p = modulus<F>();
  std::vector<mpz_class> values = sample_values<F>(8);
  for (unsigned k = 0; k < F::kNumBits; ++k) values.push_back(mpz_class(1) << k);
  values.push_back(p / 2);
  values.push_back(p / 3);
  int most = 0;
  // A fixed number of steps fails for an input that needs more, so only the largest count matters.
  for (const auto& a : values) most = std::max(most, hddivsteps_to_zero(p, a));
  EXPECT_LE(most, safegcd_detail::hddivsteps_bound(F::kNumBits));
}

// One hddivstep at a time on 64-bit words, the transition matrix kept as
// 2^i (f_i, g_i) = [u v; q r] (f, g).
safegcd_detail::Matrix single_hddivsteps(std::int64_t& zeta, std::uint64_t f, std::uint64_t g, int steps) {
  // Starts as the identity, for zero steps. Each shift costs f or g one correct top bit, but a
  // decision reads only the lowest bit of g, so 64-bit words suffice while steps stays below 63.
  std::int64_t u = 1, v = 0, q = 0, r = 1;
  for (int i = 0; i < steps; ++i) {
    // zeta is -(delta + 1/2), so a negative zeta means a positive delta. The swap to 1 - delta
    // becomes -zeta - 2, which takes -1 to -1 and -2 to 0.
    if (zeta < 0 && (g & 1) != 0) {
      zeta = -zeta - 2;
      const std::uint64_t old_f = f;
      const std::int64_t old_u = u, old_v = v;
      f = g;
      g = (g - old_f) >> 1;
      // The new f is the old g while the scale grows from 2^i to 2^(i+1), so the g row moves up
      // doubled. The g row itself is not doubled, because halving g cancels the larger scale. A
      // swap in the first step gives [0 2; -1 1].
      u = 2 * q;
      v = 2 * r;
      q -= old_u;
      r -= old_v;
    } else {
      zeta -= 1;
      if ((g & 1) != 0) {
        g = (g + f) >> 1;
        q += u;
        r += v;
      } else {
        g >>= 1;
      }
      // Doubled last, since the additions above need the f row at the old scale.
      u *= 2;
      v *= 2;
    }
  }
  return {u, v, q, r};
}

// The packed batch of steps against single steps: random words, g with long
// runs of zero bits (halvings only), all-ones words, and delta far on both
// sides so that long stretches without a swap occur.
TEST(SafegcdBatchTest, PackedBatchMatchesSingleSteps) {
  auto rng = kvolt::test::seeded_engine(9);
  const std::uint64_t special[] = {0, 1, ~std::uint64_t{0}, std::uint64_t{1} << 63, std::uint64_t{1} << 40,
                                   0x5555555555555555, 0xaaaaaaaaaaaaaaaa};
  for (std::size_t i = 0; i < 2000 * kvolt::test::iterations(); ++i) {
    // f must be odd for the steps to be defined, hence the | 1 here and on the special words.
    std::uint64_t f = rng() | 1, g = rng();
    if (i % 4 == 1) g = special[rng() % std::size(special)];
    if (i % 4 == 2) f = special[rng() % std::size(special)] | 1;
    if (i % 8 == 3) g &= ~std::uint64_t{0} << (rng() % 64);
    std::int64_t zeta = static_cast<std::int64_t>(rng() % 241) - 120;
    // This is delta = 1/2, the value hddivsteps_to_zero starts from.
    if (i % 16 == 5) zeta = -1;
    const std::int64_t zeta_start = zeta;
    std::int64_t zeta_batch = zeta;
    const auto want = single_hddivsteps(zeta, f, g, safegcd_detail::kBatch);
    const auto got = safegcd_detail::divsteps_57(zeta_batch, f, g);
    // The batch returns its matrix scaled by a further 2^5, so each entry is 32 times the
    // single-step one. Both routines update zeta in place and must agree on it as well.
    ASSERT_TRUE(got.u == 32 * want.u && got.v == 32 * want.v && got.q == 32 * want.q && got.r == 32 * want.r &&
                zeta_batch == zeta)
        << std::hex << "f " << f << " g " << g << std::dec << " zeta " << zeta_start;
  }
}

// An element stored as p itself (a broken invariant, only reachable through
// from_montgomery_unchecked) has no inverse; the Euclid loop must stop with an
// internal failure instead of halving zero forever.
TYPED_TEST(FieldTest, InverseOfUnreducedStoredValueFailsInsteadOfLooping) {
  using F = TypeParam;
  EXPECT_THROW(F::from_montgomery_unchecked(F::Params::kModulus).inverse_vartime(), InternalFailure);
}

TYPED_TEST(FieldTest, PowMatchesBigIntegerOracle) {
  using F = TypeParam;
  const mpz_class p = modulus<F>();
  test::OracleRandom rng(3);
  for (std::size_t i = 0; i < kvolt::test::iterations(); ++i) {
    const mpz_class a = rng.below(p);
    const F x = element<F>(a);
    // Lengths run from an empty exponent to one limb more than the field has. With the top limb
    // zeroed, the longest still carries kLimbs random limbs.
    for (std::size_t limbs = 0; limbs <= F::kLimbs + 1; ++limbs) {
      std::vector<std::uint64_t> e(limbs);
      for (auto& w : e) w = rng.bits(64).get_ui();
      if (limbs > 1) e.back() = 0;  // leading zero limb
      mpz_class ez = 0;
      // Builds the integer from the most significant limb down; an empty exponent leaves ez at 0.
      for (std::size_t k = e.size(); k-- > 0;) ez = (ez << 64) + mpz_class(std::to_string(e[k]));
      mpz_class want;
      mpz_powm(want.get_mpz_t(), a.get_mpz_t(), ez.get_mpz_t(), p.get_mpz_t());
      ASSERT_EQ(value(x.pow(e)), want) << "a=" << a.get_str(16) << " e=" << ez.get_str(16);
    }
    if (a != 0) {
      auto p_minus_1 = to_repr<F::kLimbs>(mpz_class(p - 1));
      EXPECT_EQ(x.pow(p_minus_1), F::one()) << "Fermat";
    }
  }
  // 0^0 is 1, whether the zero exponent has no limbs or only zero limbs.
  EXPECT_EQ(F::zero().pow(std::vector<std::uint64_t>{}), F::one());
  EXPECT_EQ(F::zero().pow(std::vector<std::uint64_t>{0, 0}), F::one());
}

TYPED_TEST(FieldTest, FieldLaws) {
  using F = TypeParam;
  test::SeededRandom rng(4);
  test::OracleRandom orng(5);
  const mpz_class p = modulus<F>();
  for (std::size_t i = 0; i < kvolt::test::iterations(); ++i) {
    const F a = element<F>(orng.below(p)), b = element<F>(orng.below(p)), c = element<F>(orng.below(p));
    EXPECT_EQ(a + F::zero(), a);
    EXPECT_EQ(a * F::one(), a);
    EXPECT_TRUE((a * F::zero()).is_zero());
    EXPECT_TRUE((a - a).is_zero());
    EXPECT_TRUE((a + (-a)).is_zero());
    EXPECT_EQ(a + b, b + a);
    EXPECT_EQ(a * b, b * a);
    EXPECT_EQ((a + b) + c, a + (b + c));
    EXPECT_EQ((a * b) * c, a * (b * c));
    EXPECT_EQ(a * (b + c), a * b + a * c);
    EXPECT_EQ((a - b) + b, a);
    EXPECT_EQ(a.squared(), a * a);
    EXPECT_EQ(a.doubled(), a + a);
    if (!a.is_zero()) {
      EXPECT_EQ(a * *a.inverse_vartime(), F::one());
    }
  }
  EXPECT_TRUE((-F::zero()).is_zero());
  EXPECT_EQ(*F::one().inverse_vartime(), F::one());
  EXPECT_EQ(F::zero() - F::one(), element<F>(p - 1)) << "sub wraps";
}

TYPED_TEST(FieldTest, CanonicalConversionBoundary) {
  using F = TypeParam;
  using P = typename F::Params;
  const mpz_class p = modulus<F>();
  // p - 1 is among these, the largest value accepted; the loop below starts at p, the smallest one
  // refused.
  for (const auto& v : edge_values<F>()) EXPECT_EQ(value(element<F>(v)), v);
  EXPECT_EQ(F::from_u64(0xffffffffffffffff), element<F>(mpz_class("ffffffffffffffff", 16)));

  std::string p_hex = p.get_str(16);
  // get_str drops leading zeros, while the expected text has 16 digits per limb. The 252-bit
  // modulus of Fs prints as 63 digits and gets one zero.
  p_hex = std::string(16 * F::kLimbs - p_hex.size(), '0') + p_hex;
  for (const mpz_class& bad : {p, mpz_class(p + 1), mpz_class(radix<F>() - 1)}) {
    try {
      F::from_canonical(to_repr<F::kLimbs>(bad));
      ADD_FAILURE() << "accepted " << bad.get_str(16);
    } catch (const NotInField& e) {
      std::string hex = bad.get_str(16);
      hex = "0x" + std::string(16 * F::kLimbs - hex.size(), '0') + hex;
      EXPECT_EQ(e.value_text(), hex);
      EXPECT_EQ(std::string(e.what()), hex + " is not an element of the field");
    }
  }
  EXPECT_EQ(P::kModulus.to_hex_text(), "0x" + p_hex);
  EXPECT_STREQ(NotInField::description(), "not an element of the field");
}

// Expected encoding of v, from GMP: little-endian for 32-byte fields, big-endian for Fq.
template <class F>
std::vector<std::uint8_t> gmp_bytes(const mpz_class& v) {
  // mpz_export writes just the significant bytes, and none for v = 0, so the zero fill supplies
  // the padding.
  std::vector<std::uint8_t> out(F::kBytes, 0);
  std::size_t count = 0;
  std::vector<std::uint8_t> raw(F::kBytes + 8);
  mpz_export(raw.data(), &count, -1, 1, 0, 0, v.get_mpz_t());  // least significant byte first
  for (std::size_t i = 0; i < count; ++i) out[i] = raw[i];
  // Reversing the whole padded array puts the zeros in front: v = 1 becomes 00 ... 00 01.
  if (F::Params::kBigEndianBytes) std::reverse(out.begin(), out.end());
  return out;
}

TYPED_TEST(FieldTest, EncodingRoundTripAndByteOrder) {
  using F = TypeParam;
  for (const auto& v : sample_values<F>(6)) {
    const F x = element<F>(v);
    const auto bytes = x.to_bytes();
    ASSERT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), gmp_bytes<F>(v)) << v.get_str(16);
    EXPECT_EQ(F::from_bytes(bytes), x);
    util::ByteWriter w;
    x.write(w);
    w.write_u8(0xaa);
    util::ByteReader r(w.bytes());
    EXPECT_EQ(F::read(r), x);
    EXPECT_EQ(r.remaining(), 1u) << "reads exactly kBytes";
  }
}

TYPED_TEST(FieldTest, DecodingRejectsShortInputAndValuesOutsideTheField) {
  using F = TypeParam;
  const mpz_class p = modulus<F>();
  const auto expect_message = [](auto&& fn, const std::string& text) {
    try {
      fn();
      ADD_FAILURE() << "no error, expected " << text;
    } catch (const WalletError& e) {
      EXPECT_EQ(std::string(e.what()), text);
    }
  };
  const std::vector<std::uint8_t> short_input(F::kBytes - 1, 0);
  expect_message([&] { util::ByteReader r(short_input); F::read(r); }, "failed to fill whole buffer");
  expect_message([&] { util::ByteReader r(short_input); F::read_repr(r); }, "failed to fill whole buffer");
  expect_message([&] { F::from_bytes(short_input); }, "failed to fill whole buffer");
  // from_bytes wants exactly kBytes; too long an input is refused with the same text as too short
  // a one.
  const std::vector<std::uint8_t> long_input(F::kBytes + 1, 0);
  expect_message([&] { F::from_bytes(long_input); }, "failed to fill whole buffer");

  // p itself, and p - 1 with only the spare top bits set: both at or above p.
  const std::size_t top = F::Params::kBigEndianBytes ? 0 : F::kBytes - 1;
  std::vector<std::uint8_t> high_bits = gmp_bytes<F>(p - 1);
  // As 2p < R, this bit alone is worth R / 2, more than p. A decoder that masked it off would see
  // p - 1 and accept the bytes.
  high_bits[top] |= 0x80;
  for (const auto& bytes : {gmp_bytes<F>(p), high_bits}) {
    util::ByteReader r(bytes);
    EXPECT_THROW(F::read(r), NotInField);
    EXPECT_THROW(F::from_bytes(bytes), NotInField);
    util::ByteReader r2(bytes);
    EXPECT_EQ(to_mpz(F::read_repr(r2)) >= p, true) << "read_repr does not range-check";
  }

  std::vector<std::uint8_t> sink(F::kBytes - 1);
  util::FixedWriter fw(sink);
  expect_message([&] { F::one().write(fw); }, "failed to write whole buffer");
}

}  // namespace
}  // namespace kvolt::fields
