#include "groth16/multiexp.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "circuit/constraint_system.hpp"
#include "primitives/random.hpp"
#include "support/test_support.hpp"
#include "support/seeded_random.hpp"

namespace kvolt::groth16 {
namespace {

using bls12_381::G1Curve;
using bls12_381::G2Curve;
using circuit::ProvingError;
using circuit::ProvingErrorKind;
using fields::Fr;
using fields::Repr256;

template <class Curve>
std::vector<bls12_381::EdwardsAffine<Curve>> random_points(std::size_t n) {
  std::vector<bls12_381::EdwardsAffine<Curve>> out;
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(bls12_381::EdwardsAffine<Curve>::generator().mul(Fr::random(kvolt::test::random())).to_affine());
  }
  return out;
}

// Exponents with the trivial values mixed in: 0, 1 and a few small and
// large random ones.
std::vector<Repr256> test_exponents(std::size_t n) {
  std::vector<Repr256> out;
  for (std::size_t i = 0; i < n; ++i) {
    switch (i % 5) {
      case 0: out.push_back(Repr256::from_u64(0)); break;
      case 1: out.push_back(Repr256::from_u64(1)); break;
      case 2: out.push_back(Repr256::from_u64(kvolt::test::random().next_u64() % 64)); break;
      default: out.push_back(Fr::random(kvolt::test::random()).to_canonical());
    }
  }
  return out;
}

// The sum computed one term at a time by plain double-and-add.
template <class Curve>
bls12_381::JacobianPoint<Curve> naive(const std::vector<bls12_381::EdwardsAffine<Curve>>& bases,
                                      std::size_t start, const DensityMask* density,
                                      const std::vector<Repr256>& exps) {
  auto acc = bls12_381::JacobianPoint<Curve>::zero();
  std::size_t cursor = start;
  for (std::size_t i = 0; i < exps.size(); ++i) {
    if (density && !density->get(i)) continue;
    acc.add_assign(bases[cursor++].mul(exps[i]));
  }
  return acc;
}

// The textbook bucket method with Jacobian buckets, one window after the
// other: the reference the batched pool implementation must agree with.
template <class Curve>
bls12_381::JacobianPoint<Curve> reference(const std::vector<bls12_381::EdwardsAffine<Curve>>& bases,
                                          std::size_t start, const DensityMask* density,
                                          const std::vector<Repr256>& exps) {
  using Jac = bls12_381::JacobianPoint<Curve>;
  const unsigned c = multiexp_window(exps.size());
  std::vector<Jac> windows;
  for (unsigned skip = 0; skip < 255; skip += c) {
    std::vector<Jac> buckets((1u << c) - 1, Jac::zero());
    Jac acc = Jac::zero();
    std::size_t cursor = start;
    for (std::size_t i = 0; i < exps.size(); ++i) {
      if (density && !density->get(i)) continue;
      const auto& base = bases.at(cursor++);
      Repr256 e = exps[i];
      if (e == Repr256::from_u64(1)) {
        if (skip == 0) acc.add_mixed_assign(base);
        continue;
      }
      for (unsigned k = 0; k < skip; ++k) e.div2();
      const std::uint64_t d = e.limbs[0] & ((1u << c) - 1);
      if (d != 0) buckets[d - 1].add_mixed_assign(base);
    }
    Jac running = Jac::zero();
    for (std::size_t j = buckets.size(); j-- > 0;) {
      running.add_assign(buckets[j]);
      acc.add_assign(running);
    }
    windows.push_back(acc);
  }
  Jac result = windows.back();
  for (std::size_t k = windows.size() - 1; k-- > 0;) {
    for (unsigned i = 0; i < c; ++i) result.double_in_place();
    result.add_assign(windows[k]);
  }
  return result;
}

template <class Curve>
void check_against_naive(std::size_t n, bool with_density, std::size_t start) {
  auto exps = std::make_shared<std::vector<Repr256>>(test_exponents(n));
  std::shared_ptr<DensityMask> density;
  std::size_t present = n;
  if (with_density) {
    density = std::make_shared<DensityMask>();
    present = 0;
    for (std::size_t i = 0; i < n; ++i) {
      density->add_element();
      if (i % 3 != 1) {
        density->inc(i);
        ++present;
      }
    }
  }
  auto bases = std::make_shared<std::vector<bls12_381::EdwardsAffine<Curve>>>(random_points<Curve>(start + present));
  const auto expected = naive<Curve>(*bases, start, density.get(), *exps);
  EXPECT_EQ(reference<Curve>(*bases, start, density.get(), *exps), expected);
  for (unsigned threads : {1u, 4u}) {
    parallel::WorkerPool pool(threads);
    const auto got = multiexp<Curve>(pool, {bases, start}, density, exps).wait();
    EXPECT_EQ(got, expected) << "n=" << n << " density=" << with_density << " start=" << start
                             << " threads=" << threads;
  }
}

TEST(Multiexp, WindowWidth) {
  EXPECT_EQ(multiexp_window(0), 3u);
  EXPECT_EQ(multiexp_window(31), 3u);
  EXPECT_EQ(multiexp_window(32), 4u);  // ceil(ln 32) = ceil(3.47)
  EXPECT_EQ(multiexp_window(1 << 17), 12u);
}

// Sizes on both sides of the window switch, with and without a density
// mask and with a non-zero start index.
TEST(Multiexp, G1MatchesNaiveSum) {
  check_against_naive<G1Curve>(0, false, 0);
  check_against_naive<G1Curve>(31, false, 0);
  check_against_naive<G1Curve>(32, true, 3);
  check_against_naive<G1Curve>(150, true, 0);
  check_against_naive<G1Curve>(90, false, 5);
}

TEST(Multiexp, G2MatchesNaiveSum) {
  check_against_naive<G2Curve>(20, true, 2);
  check_against_naive<G2Curve>(40, false, 0);
}

// An exponent of one is added exactly once although every window walks it;
// r - 1 (the largest exponent) uses the top window.
TEST(Multiexp, TrivialAndExtremeExponents) {
  parallel::WorkerPool pool(2);
  auto bases = std::make_shared<std::vector<bls12_381::G1Affine>>(random_points<G1Curve>(3));
  Repr256 r_minus_1 = Fr::characteristic();
  r_minus_1.sub_noborrow(Repr256::from_u64(1));
  auto exps = std::make_shared<std::vector<Repr256>>(
      std::vector<Repr256>{Repr256::from_u64(1), Repr256::from_u64(0), r_minus_1});
  const auto got = multiexp<G1Curve>(pool, {bases, 0}, nullptr, exps).wait();
  EXPECT_EQ(got, (*bases)[0].to_projective().add((*bases)[2].to_projective().negated()));
}

// Equal and opposite bases landing in one bucket take the doubling and
// cancelling paths of the batched additions; a few thousand exponents make
// long bucket lists.
TEST(Multiexp, RepeatedAndOppositeBases) {
  parallel::WorkerPool pool(3);
  const auto pts = random_points<G1Curve>(4);
  auto bases = std::make_shared<std::vector<bls12_381::G1Affine>>();
  auto exps = std::make_shared<std::vector<Repr256>>();
  const Repr256 same = Fr::random(kvolt::test::random()).to_canonical();
  for (std::size_t i = 0; i < 6000; ++i) {
    const auto& p = pts[i % 4];
    bases->push_back(i % 7 == 3 ? p.negated() : p);
    exps->push_back(i % 2 == 0 ? same : Fr::random(kvolt::test::random()).to_canonical());
  }
  const auto expected = reference<G1Curve>(*bases, 0, nullptr, *exps);
  EXPECT_EQ(multiexp<G1Curve>(pool, {bases, 0}, nullptr, exps).wait(), expected);

  // All-equal exponents on P, P, -P, -P: the sum is zero.
  auto cancel = std::make_shared<std::vector<bls12_381::G1Affine>>(
      std::vector<bls12_381::G1Affine>{pts[0], pts[0], pts[0].negated(), pts[0].negated()});
  auto four = std::make_shared<std::vector<Repr256>>(4, same);
  EXPECT_TRUE(multiexp<G1Curve>(pool, {cancel, 0}, nullptr, four).wait().is_zero());
}

// Large inputs on a wide pool are cut into several parts per window; the
// parts start at the right base even with a density mask and an offset. The
// widest pool also narrows the windows and batches to bound the buckets all
// its threads hold at once. A sum told not to cut parts (one run beside
// others) keeps the narrowed windows over all its terms; a sum queued ahead
// is the same sum.
TEST(Multiexp, SplitWindowsMatchReference) {
  const std::size_t n = 1 << 15, start = 5;
  auto& rng = kvolt::test::random();
  // Distinct bases P0 + i*Q, cheap to make.
  const auto q = random_points<G1Curve>(2);
  std::vector<bls12_381::G1Projective> jac;
  bls12_381::G1Projective p = q[0].to_projective();
  for (std::size_t i = 0; i < n + start; ++i) {
    jac.push_back(p);
    p.add_mixed_assign(q[1]);
  }
  auto bases = std::make_shared<std::vector<bls12_381::G1Affine>>(bls12_381::G1Projective::batch_to_affine(jac));
  auto exps = std::make_shared<std::vector<Repr256>>(test_exponents(n));
  auto density = std::make_shared<DensityMask>();
  for (std::size_t i = 0; i < n; ++i) {
    density->add_element();
    if (rng.next_u32() % 4 != 0) density->inc(i);
  }
  const auto expected = reference<G1Curve>(*bases, start, density.get(), *exps);
  for (unsigned threads : {1u, 16u, 64u}) {
    parallel::WorkerPool pool(threads);
    EXPECT_EQ(multiexp<G1Curve>(pool, {bases, start}, density, exps).wait(), expected) << threads;
  }
  parallel::WorkerPool pool(16);
  for (const PoolShare share : {PoolShare{parallel::WorkerPool::Place::Last, false},
                                PoolShare{parallel::WorkerPool::Place::Ahead, true}}) {
    EXPECT_EQ(multiexp<G1Curve>(pool, {bases, start}, density, exps, share).wait(), expected) << share.parts;
  }
}

// The signed digits of every width rebuild the exponent within their bound,
// including long runs of ones (a carry through every window) and the
// largest exponent.
TEST(Multiexp, SignedDigitsRebuildExponent) {
  Repr256 r_minus_1 = Fr::characteristic();
  r_minus_1.sub_noborrow(Repr256::from_u64(1));
  Repr256 low_ones;  // 2^200 - 1
  low_ones.limbs = {~0ull, ~0ull, ~0ull, (1ull << 8) - 1};
  std::vector<Repr256> cases = {Repr256::from_u64(2), Repr256::from_u64(3), Repr256::from_u64(0x7f),
                                Repr256::from_u64(0x80), Repr256::from_u64(~0ull), low_ones, r_minus_1};
  for (std::size_t i = 0; i < kvolt::test::iterations(); ++i) cases.push_back(Fr::random(kvolt::test::random()).to_canonical());
  const Fr two = Fr::from_u64(2);
  for (unsigned c : {2u, 3u, 7u, 8u, 11u, 13u, 18u}) {
    const std::uint64_t c_limb[1] = {c};
    const Fr radix = two.pow(c_limb);
    for (const Repr256& e : cases) {
      const unsigned windows = signed_window_count(e.num_bits(), c);
      Fr sum = Fr::zero(), scale = Fr::one();
      for (unsigned k = 0; k < windows; ++k) {
        const std::int64_t d = signed_window_digit(e, k, c);
        ASSERT_LE(std::abs(d), std::int64_t{1} << (c - 1)) << "c=" << c << " window " << k;
        const Fr magnitude = Fr::from_u64(static_cast<std::uint64_t>(std::abs(d)));
        sum += (d < 0 ? -magnitude : magnitude) * scale;
        scale *= radix;
      }
      EXPECT_EQ(sum.to_canonical(), e) << "c=" << c << " e=" << e.to_hex_text();
    }
  }
}

// Inputs whose terms are few, short or carry through every window (window
// width and count then come from the terms, not the exponent count), and
// inputs of only zeros and ones.
TEST(Multiexp, ShortAndCarryingExponentsMatchNaiveSum) {
  Repr256 r_minus_1 = Fr::characteristic();
  r_minus_1.sub_noborrow(Repr256::from_u64(1));
  std::vector<std::vector<Repr256>> inputs;
  inputs.push_back({Repr256::from_u64(5)});
  inputs.push_back({Repr256::from_u64(1), Repr256::from_u64(0), Repr256::from_u64(1), Repr256::from_u64(1)});
  std::vector<Repr256> small, carrying;
  for (std::uint64_t i = 0; i < 300; ++i) {
    small.push_back(Repr256::from_u64(kvolt::test::random().next_u32() % 1000));
    Repr256 e = Repr256::from_u64(~0ull >> (i % 64));
    if (i % 3 == 0) e = r_minus_1;
    carrying.push_back(e);
  }
  inputs.push_back(small);
  inputs.push_back(carrying);
  for (const auto& in : inputs) {
    auto exps = std::make_shared<std::vector<Repr256>>(in);
    auto bases = std::make_shared<std::vector<bls12_381::G1Affine>>(random_points<G1Curve>(in.size()));
    const auto expected = naive<G1Curve>(*bases, 0, nullptr, *exps);
    for (unsigned threads : {1u, 4u}) {
      parallel::WorkerPool pool(threads);
      EXPECT_EQ(multiexp<G1Curve>(pool, {bases, 0}, nullptr, exps).wait(), expected)
          << in.size() << " exponents, " << threads << " threads";
    }
  }
}

TEST(Multiexp, Failures) {
  parallel::WorkerPool pool(2);
  auto exps = std::make_shared<std::vector<Repr256>>(test_exponents(40));

  // One base short: the walk over the exponents runs out of bases.
  auto short_bases = std::make_shared<std::vector<bls12_381::G1Affine>>(random_points<G1Curve>(39));
  try {
    multiexp<G1Curve>(pool, {short_bases, 0}, nullptr, exps).wait();
    FAIL() << "short bases accepted";
  } catch (const ProvingError& e) {
    EXPECT_EQ(e.kind(), ProvingErrorKind::IoError);
    EXPECT_EQ(e.detail(), kExpectedMoreBases);
  }

  // A base at infinity is rejected when added (exponent 7 at index 2) but
  // not when skipped (exponent 0 at index 0).
  auto bases = std::make_shared<std::vector<bls12_381::G1Affine>>(random_points<G1Curve>(3));
  auto skip_zero = std::make_shared<std::vector<bls12_381::G1Affine>>(*bases);
  (*skip_zero)[0] = bls12_381::G1Affine::zero();
  auto small = std::make_shared<std::vector<Repr256>>(
      std::vector<Repr256>{Repr256::from_u64(0), Repr256::from_u64(1), Repr256::from_u64(7)});
  EXPECT_EQ(multiexp<G1Curve>(pool, {skip_zero, 0}, nullptr, small).wait(),
            (*bases)[1].to_projective().add((*bases)[2].mul(Repr256::from_u64(7))));
  (*skip_zero)[2] = bls12_381::G1Affine::zero();
  try {
    multiexp<G1Curve>(pool, {skip_zero, 0}, nullptr, small).wait();
    FAIL() << "identity base accepted";
  } catch (const ProvingError& e) {
    EXPECT_EQ(e.kind(), ProvingErrorKind::UnexpectedIdentity);
  }

  auto density = std::make_shared<DensityMask>();
  density->add_element();
  EXPECT_THROW(multiexp<G1Curve>(pool, {bases, 0}, density, small), InternalFailure);
}

// A walk long enough to be cut into parts on the pool meets the failure
// first in exponent order, whichever part holds it: a base at infinity that
// an exponent adds comes before the bases running out at the end, and one
// under a zero exponent or an absent one is passed over.
TEST(Multiexp, LongWalkFailsAtFirstFault) {
  const std::size_t n = std::size_t{1} << 16, start = 3;
  auto density = std::make_shared<DensityMask>();
  std::size_t present = 0;
  for (std::size_t i = 0; i < n; ++i) {
    density->add_element();
    if (i % 3 != 0) {
      density->inc(i);
      ++present;
    }
  }
  // The base of present exponent i: one for each present exponent before it.
  auto base_of = [&](std::size_t i) { return start + i - (i + 2) / 3; };
  auto exps = std::make_shared<std::vector<Repr256>>(n, Repr256::from_u64(3));
  const std::size_t zero = n / 2 + 2, late = n - 101;  // present; the second in the last part
  ASSERT_TRUE(density->get(zero) && density->get(late));
  (*exps)[zero] = Repr256::from_u64(0);
  const std::size_t zero_base = base_of(zero), late_base = base_of(late);
  const auto g = bls12_381::G1Affine::generator();
  struct Case {
    const char* what;
    std::size_t bases, identity_at;  // identity_at == 0: none
    std::optional<ProvingErrorKind> error;
  };
  const Case cases[] = {
      {"exact", start + present, 0, std::nullopt},
      {"one short", start + present - 1, 0, ProvingErrorKind::IoError},
      {"identity under a zero exponent", start + present, zero_base, std::nullopt},
      {"identity before the end", start + present - 1, late_base, ProvingErrorKind::UnexpectedIdentity},
  };
  std::optional<bls12_381::G1Projective> sum;
  for (const Case& c : cases) {
    auto bases = std::make_shared<std::vector<bls12_381::G1Affine>>(c.bases, g);
    if (c.identity_at != 0) (*bases)[c.identity_at] = bls12_381::G1Affine::zero();
    for (unsigned threads : {1u, 8u}) {
      parallel::WorkerPool pool(threads);
      try {
        const auto got = multiexp<G1Curve>(pool, {bases, start}, density, exps).wait();
        EXPECT_FALSE(c.error) << c.what << ", " << threads << " threads";
        if (!sum) sum = got;
        EXPECT_EQ(got, *sum) << c.what << ", " << threads << " threads";
      } catch (const ProvingError& e) {
        ASSERT_TRUE(c.error) << c.what << ", " << threads << " threads";
        EXPECT_EQ(e.kind(), *c.error) << c.what << ", " << threads << " threads";
      }
    }
  }
}

}  // namespace
}  // namespace kvolt::groth16
