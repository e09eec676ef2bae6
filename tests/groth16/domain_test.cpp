#include "groth16/domain.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "circuit/constraint_system.hpp"
#include "groth16/lane_butterflies.hpp"
#include "jubjub/lanes_ifma.hpp"
#include "jubjub/portable_lanes.hpp"
#include "primitives/random.hpp"
#include "support/test_support.hpp"
#include "support/seeded_random.hpp"

namespace kvolt::groth16 {
namespace {

using circuit::ProvingError;
using circuit::ProvingErrorKind;

std::vector<Fr> random_vector(std::size_t n) {
  std::vector<Fr> v(n);
  for (Fr& x : v) x = Fr::random(kvolt::test::random());
  return v;
}

// Horner evaluation of the polynomial with the given coefficients.
Fr evaluate(const std::vector<Fr>& coeffs, const Fr& x) {
  Fr acc = Fr::zero();
  for (std::size_t i = coeffs.size(); i-- > 0;) acc = acc * x + coeffs[i];
  return acc;
}

Fr pow_u64(const Fr& x, std::uint64_t e) {
  const std::uint64_t limbs[1] = {e};
  return x.pow(limbs);
}

TEST(FftDomain, SizeAndRoot) {
  struct Case {
    std::size_t n;
    std::size_t m;
    unsigned exp;
  };
  for (const Case& c : {Case{0, 1, 0}, Case{1, 1, 0}, Case{2, 2, 1}, Case{5, 8, 3}, Case{8, 8, 3},
                        Case{9, 16, 4}}) {
    std::vector<Fr> v(c.n, Fr::one());
    const FftDomain d = FftDomain::from_coeffs(v);
    EXPECT_EQ(d.size(), c.m) << c.n;
    EXPECT_EQ(d.exponent(), c.exp) << c.n;
    for (std::size_t i = c.n; i < c.m; ++i) EXPECT_TRUE(d.coeffs()[i].is_zero());
    // omega has order exactly m.
    EXPECT_EQ(pow_u64(d.omega(), c.m), Fr::one());
    if (c.m > 1) {
      EXPECT_EQ(pow_u64(d.omega(), c.m / 2), -Fr::one());
      // A table made ahead for the size is of the root the domain picks.
      EXPECT_EQ(FftTwiddles::of_domain(c.exp, parallel::WorkerPool(1)).omega(), d.omega()) << c.n;
    }
  }
  EXPECT_EQ(FftDomain::exponent_for(std::size_t{1} << 31), 31u);
  try {
    FftDomain::exponent_for((std::size_t{1} << 31) + 1);
    FAIL() << "2^31 + 1 points accepted";
  } catch (const ProvingError& e) {
    EXPECT_EQ(e.kind(), ProvingErrorKind::PolynomialDegreeTooLarge);
  }
}

// fft evaluates at omega^i, coset_fft at g * omega^i, to_coset_evaluations
// takes the first to the second; the inverses undo them.
TEST(FftDomain, TransformsMatchNaiveEvaluation) {
  const Fr g = Fr::multiplicative_generator();
  for (unsigned threads : {1u, 4u}) {
    parallel::WorkerPool pool(threads);
    for (std::size_t n : {1u, 2u, 7u, 16u, 64u}) {
      const std::vector<Fr> poly = random_vector(n);
      FftDomain d = FftDomain::from_coeffs(poly);
      d.fft(pool);
      FftDomain c = FftDomain::from_coeffs(poly);
      c.coset_fft(pool);
      Fr x = Fr::one();
      for (std::size_t i = 0; i < d.size(); ++i) {
        EXPECT_EQ(d.coeffs()[i], evaluate(poly, x)) << n << " at " << i;
        EXPECT_EQ(c.coeffs()[i], evaluate(poly, g * x)) << n << " at " << i;
        x *= d.omega();
      }
      // From the values on the domain straight to those on the coset.
      FftDomain e = FftDomain::from_coeffs(std::vector<Fr>(d.coeffs().begin(), d.coeffs().end()));
      e.to_coset_evaluations(pool);
      EXPECT_TRUE(std::equal(e.coeffs().begin(), e.coeffs().end(), c.coeffs().begin())) << n;
      d.ifft(pool);
      c.icoset_fft(pool);
      std::vector<Fr> padded = poly;
      padded.resize(d.size(), Fr::zero());
      EXPECT_EQ(std::move(d).into_coeffs(), padded);
      EXPECT_EQ(std::move(c).into_coeffs(), padded);
    }
  }
}

// The split transform (every thread count and size around the split point)
// gives exactly the serial transform, with twiddles of its own or read from a
// shared table of the root, forwards and (mirrored) backwards.
TEST(FftDomain, ParallelEqualsSerial) {
  for (unsigned threads : {2u, 3u, 4u, 6u, 8u, 15u}) {
    parallel::WorkerPool pool(threads);
    for (unsigned log_n = 1; log_n <= 9; ++log_n) {
      std::vector<Fr> a = random_vector(std::size_t{1} << log_n);
      FftDomain shape = FftDomain::from_coeffs(a);
      std::vector<Fr> serial = a;
      serial_fft(serial, shape.omega(), log_n);
      std::vector<Fr> best = a;
      best_fft(best, pool, shape.omega(), log_n);
      EXPECT_EQ(best, serial) << threads << " threads, 2^" << log_n;
      const Fr omega_inv = *shape.omega().inverse_vartime();
      std::vector<Fr> serial_inverse = a;
      serial_fft(serial_inverse, omega_inv, log_n);
      const FftTwiddles table(shape.omega(), log_n, pool);
      for (unsigned log_t = 1; log_t < log_n && log_t <= 3; ++log_t) {
        std::vector<Fr> par = a;
        parallel_fft(par, pool, shape.omega(), log_n, log_t);
        EXPECT_EQ(par, serial) << "split 2^" << log_t << ", 2^" << log_n;
        std::vector<Fr> from_table = a, inverse_from_table = a;
        parallel_fft(from_table, pool, shape.omega(), log_n, log_t, &table);
        parallel_fft(inverse_from_table, pool, omega_inv, log_n, log_t, &table);
        EXPECT_EQ(from_table, serial) << "shared table, split 2^" << log_t << ", 2^" << log_n;
        EXPECT_EQ(inverse_from_table, serial_inverse) << "shared table, inverse, split 2^" << log_t << ", 2^" << log_n;
      }
      if (log_n >= 2) {
        std::vector<Fr> unrelated = a;
        EXPECT_THROW(parallel_fft(unrelated, pool, shape.omega().squared(), log_n, 1, &table), InternalFailure);
        const FftTwiddles other_size(shape.omega().squared(), log_n - 1, pool);
        EXPECT_THROW(parallel_fft(unrelated, pool, shape.omega(), log_n, 1, &other_size), InternalFailure);
      }
    }
  }
}

// The three-pass routes on the pool, from the values on the domain to those
// on the coset (no permutation, the scaling inside the middle pass) and from
// A, B and C on the coset to the quotient's coefficients (the quotient formed
// as the first pass reads it), give what the steps one after the other give,
// for every split of the data (parts wider than a part's columns included).
TEST(FftDomain, ThreePassRoutesMatchStepwise) {
  const Fr g = Fr::multiplicative_generator();
  for (unsigned threads : {2u, 3u, 15u}) {
    parallel::WorkerPool pool(threads);
    for (unsigned log_n = 2; log_n <= 9; ++log_n) {
      const std::size_t n = std::size_t{1} << log_n;
      const std::vector<Fr> values = random_vector(n), b = random_vector(n), c = random_vector(n);
      FftDomain coset = FftDomain::from_coeffs(values);
      coset.ifft(pool);
      coset.coset_fft(pool);
      FftDomain quotient = FftDomain::from_coeffs(values);
      quotient.assign_quotient_on_coset(pool, FftDomain::from_coeffs(b), FftDomain::from_coeffs(c));
      quotient.icoset_fft(pool);
      const FftTwiddles table(coset.omega(), log_n, pool);
      for (unsigned log_parts = 1; log_parts < log_n && log_parts <= 5; ++log_parts) {
        std::vector<Fr> fused = values;
        parallel_coset_evaluations(fused, pool, table, log_parts, g);
        EXPECT_TRUE(std::equal(fused.begin(), fused.end(), coset.coeffs().begin()))
            << threads << " threads, 2^" << log_n << " points in 2^" << log_parts << " parts";
        std::vector<Fr> q = values;
        parallel_quotient_coefficients(q, b, c, pool, table, log_parts, g);
        EXPECT_TRUE(std::equal(q.begin(), q.end(), quotient.coeffs().begin()))
            << "quotient, " << threads << " threads, 2^" << log_n << " points in 2^" << log_parts << " parts";
      }
      std::vector<Fr> wrong_size(n / 2);
      EXPECT_THROW(parallel_coset_evaluations(wrong_size, pool, table, 1, g), InternalFailure);
      std::vector<Fr> a = values;
      EXPECT_THROW(parallel_quotient_coefficients(a, b, wrong_size, pool, table, 1, g), InternalFailure);
    }
  }
}

TEST(FftDomain, QuotientPassAndVanishing) {
  parallel::WorkerPool pool(3);
  const std::vector<Fr> x = random_vector(13), y = random_vector(13), w = random_vector(13);
  const Fr g = Fr::multiplicative_generator();
  FftDomain a = FftDomain::from_coeffs(x);
  EXPECT_TRUE(a.z(a.omega()).is_zero());
  EXPECT_EQ(a.z(g), pow_u64(g, 16) - Fr::one());
  // (x * y - w) / Z(g) element by element, the padding included.
  a.assign_quotient_on_coset(pool, FftDomain::from_coeffs(y), FftDomain::from_coeffs(w));
  for (std::size_t i = 0; i < 16; ++i) {
    const Fr xi = i < 13 ? x[i] : Fr::zero(), yi = i < 13 ? y[i] : Fr::zero(), wi = i < 13 ? w[i] : Fr::zero();
    EXPECT_EQ(a.coeffs()[i] * a.z(g), xi * yi - wi) << i;
  }
  EXPECT_THROW(a.assign_quotient_on_coset(pool, FftDomain::from_coeffs(random_vector(3)), FftDomain::from_coeffs(y)),
               InternalFailure);
  EXPECT_THROW(a.assign_quotient_on_coset(pool, FftDomain::from_coeffs(y), FftDomain::from_coeffs(random_vector(3))),
               InternalFailure);

  // distribute_powers multiplies element i by x^i, whatever the chunking.
  FftDomain e = FftDomain::from_coeffs(x);
  e.distribute_powers(pool, g);
  for (std::size_t i = 0; i < 13; ++i) EXPECT_EQ(e.coeffs()[i], x[i] * pow_u64(g, i));
}

// Domains from 2^14 points on cut their element-wise passes and transforms
// across threads (smaller ones stay on the calling thread): the chunked
// passes start each chunk at the right power, and the results match the
// polynomial's values and the serial transform.
TEST(FftDomain, LargeDomainsSplitAcrossThreads) {
  const std::vector<Fr> poly = random_vector((std::size_t{1} << 14) + 3);  // a 2^15-point domain
  const Fr g = Fr::multiplicative_generator();
  parallel::WorkerPool pool(3);
  FftDomain c = FftDomain::from_coeffs(poly);
  c.coset_fft(pool);
  ASSERT_EQ(c.size(), std::size_t{1} << 15);
  for (std::size_t i : {std::size_t{0}, std::size_t{1}, (std::size_t{1} << 14) + 1, c.size() - 1}) {
    EXPECT_EQ(c.coeffs()[i], evaluate(poly, g * pow_u64(c.omega(), i))) << i;
  }
  std::vector<Fr> serial(c.coeffs().begin(), c.coeffs().end());
  std::vector<Fr> split = serial;
  serial_fft(serial, c.omega(), 15);
  best_fft(split, pool, c.omega(), 15);
  EXPECT_EQ(split, serial);

  c.icoset_fft(pool);
  std::vector<Fr> padded = poly;
  padded.resize(c.size(), Fr::zero());
  EXPECT_EQ(std::move(c).into_coeffs(), padded);

  // From evaluations on the domain straight to those on the coset, in one
  // scaling pass between the transforms: as ifft, then coset_fft.
  FftDomain stepwise = FftDomain::from_coeffs(poly);
  stepwise.ifft(pool);
  stepwise.coset_fft(pool);
  FftDomain fused = FftDomain::from_coeffs(poly);
  fused.to_coset_evaluations(pool);
  // The same with the twiddles of every transform from one shared table;
  // back from the coset, the coefficients are those ifft gives.
  FftDomain shared = FftDomain::from_coeffs(poly);
  shared.share_twiddles(std::make_shared<const FftTwiddles>(shared.omega(), shared.exponent(), pool));
  shared.to_coset_evaluations(pool);
  EXPECT_TRUE(std::equal(shared.coeffs().begin(), shared.coeffs().end(), fused.coeffs().begin()));
  shared.icoset_fft(pool);
  FftDomain back = FftDomain::from_coeffs(poly);
  back.ifft(pool);
  EXPECT_EQ(std::move(shared).into_coeffs(), std::move(back).into_coeffs());
  EXPECT_EQ(std::move(fused).into_coeffs(), std::move(stepwise).into_coeffs());
  // The quotient's coefficients straight from A, B and C on the coset.
  const std::vector<Fr> y = random_vector(std::size_t{1} << 15), w = random_vector(std::size_t{1} << 15);
  FftDomain stepwise_quotient = FftDomain::from_coeffs(poly);
  stepwise_quotient.assign_quotient_on_coset(pool, FftDomain::from_coeffs(y), FftDomain::from_coeffs(w));
  stepwise_quotient.icoset_fft(pool);
  FftDomain fused_quotient = FftDomain::from_coeffs(poly);
  fused_quotient.quotient_from_coset(pool, FftDomain::from_coeffs(y), FftDomain::from_coeffs(w));
  EXPECT_EQ(std::move(fused_quotient).into_coeffs(), std::move(stepwise_quotient).into_coeffs());
  FftDomain small = FftDomain::from_coeffs(random_vector(8));
  EXPECT_THROW(small.share_twiddles(std::make_shared<const FftTwiddles>(c.omega(), c.exponent(), pool)), InternalFailure);
}

// The butterflies in vector lanes (this CPU's kernels where it has them,
// and the same kernels over plain arrays on any CPU) give exactly what the
// scalar butterflies give, on every route: serial transforms of the domain
// root, of its inverse and of another root (whose chunk stages stay
// scalar) within one lane piece, over several and with the column stages
// above them; the split transform with a table of its own and a shared one
// (mirrored backwards); the three-pass coset and quotient routes, on the
// pool with parts wider than a lane piece and as narrow as 64 points, and
// on the calling thread.
TEST(FftDomain, LaneButterfliesMatchScalar) {
  using Portable = fft_lanes::ChunkStages<jubjub::testing::PortableLanes>;
  const fft_lanes::LaneKernels portable{&Portable::dit, &Portable::dif, &Portable::columns, &Portable::scaled};
  parallel::WorkerPool one(1), three(3), many(15);
  const Fr g = Fr::multiplicative_generator();
  const std::vector<Fr> x = random_vector(std::size_t{1} << 14), y = random_vector(x.size()),
                        z = random_vector(x.size());
  auto prefix = [&](unsigned log_n) { return std::vector<Fr>(x.begin(), x.begin() + (std::size_t{1} << log_n)); };
  auto all_routes = [&] {
    std::vector<std::vector<Fr>> out;
    for (unsigned log_n : {6u, 7u, 12u, 13u, 14u}) {
      const Fr root = domain_root(log_n);
      for (const Fr& w : {root, *root.inverse_vartime(), g}) {
        out.push_back(prefix(log_n));
        serial_fft(out.back(), w, log_n);
      }
    }
    for (unsigned log_n : {10u, 14u}) {
      const FftTwiddles table = FftTwiddles::of_domain(log_n, many);
      const Fr inverse = *table.omega().inverse_vartime();
      for (const parallel::WorkerPool* pool : {&three, &many}) {
        for (unsigned log_parts : {1u, 4u}) {
          out.push_back(prefix(log_n));
          parallel_fft(out.back(), *pool, table.omega(), log_n, log_parts);
          out.push_back(prefix(log_n));
          parallel_fft(out.back(), *pool, inverse, log_n, log_parts, &table);
          out.push_back(prefix(log_n));
          parallel_coset_evaluations(out.back(), *pool, table, log_parts, g);
          out.push_back(prefix(log_n));
          parallel_quotient_coefficients(out.back(), std::span(y).first(out.back().size()),
                                         std::span(z).first(out.back().size()), *pool, table, log_parts, g);
        }
      }
    }
    FftDomain d = FftDomain::from_coeffs(prefix(13));
    d.to_coset_evaluations(one);
    out.push_back(std::move(d).into_coeffs());
    FftDomain q = FftDomain::from_coeffs(prefix(13));
    q.quotient_from_coset(one, FftDomain::from_coeffs(std::vector<Fr>(y.begin(), y.begin() + 8192)),
                          FftDomain::from_coeffs(std::vector<Fr>(z.begin(), z.begin() + 8192)));
    out.push_back(std::move(q).into_coeffs());
    return out;
  };
  use_lane_kernels_for_testing(nullptr);
  const std::vector<std::vector<Fr>> scalar = all_routes();
  std::vector<const fft_lanes::LaneKernels*> kernels{&portable};
#if defined(KVOLT_LANES_IFMA)
  if (jubjub::lanes::cpu_has_ifma()) kernels.push_back(&fft_lanes::kIfmaKernels);
#endif
  for (const fft_lanes::LaneKernels* k : kernels) {
    use_lane_kernels_for_testing(k);
    const std::vector<std::vector<Fr>> lanes = all_routes();
    ASSERT_EQ(lanes.size(), scalar.size());
    for (std::size_t i = 0; i < lanes.size(); ++i) {
      EXPECT_EQ(lanes[i], scalar[i]) << "route " << i << (k == &portable ? ", portable lanes" : ", vector lanes");
    }
  }
  use_lane_kernels_for_testing(std::nullopt);
}

}  // namespace
}  // namespace kvolt::groth16
