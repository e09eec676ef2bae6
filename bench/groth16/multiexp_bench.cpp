// Multi-exponentiation and FFT throughput. Run with
//   --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// for medians. Thread counts: 1 and every online processor.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "bls12_381/g1.hpp"
#include "bls12_381/g2.hpp"
#include "groth16/domain.hpp"
#include "groth16/lane_butterflies.hpp"
#include "groth16/multiexp.hpp"
#include "primitives/random.hpp"

namespace kvolt::groth16 {
namespace {

using fields::Fr;
using fields::Repr256;

// n distinct subgroup points P0 + i*Q (one addition each, one inversion in
// total), random exponents below r.
template <class Curve>
struct Workload {
  SharedBases<Curve> bases;
  SharedExponents exps;

  explicit Workload(std::size_t n) {
    using Aff = bls12_381::EdwardsAffine<Curve>;
    using Jac = bls12_381::JacobianPoint<Curve>;
    auto& rng = primitives::os_random();
    const Aff q = Aff::generator().mul(Fr::random(rng)).to_affine();
    std::vector<Jac> pts;
    pts.reserve(n);
    Jac p = Aff::generator().mul(Fr::random(rng));
    for (std::size_t i = 0; i < n; ++i) {
      pts.push_back(p);
      p.add_mixed_assign(q);
    }
    bases = std::make_shared<std::vector<Aff>>(Jac::batch_to_affine(pts));
    auto e = std::make_shared<std::vector<Repr256>>();
    for (std::size_t i = 0; i < n; ++i) e->push_back(Fr::random(rng).to_canonical());
    exps = e;
  }
};

template <class Curve>
const Workload<Curve>& workload(std::size_t n) {
  static std::map<std::size_t, std::unique_ptr<Workload<Curve>>> cache;
  auto& w = cache[n];
  if (!w) w = std::make_unique<Workload<Curve>>(n);
  return *w;
}

template <class Curve>
void BM_Multiexp(benchmark::State& state) {
  const std::size_t n = std::size_t{1} << state.range(0);
  const unsigned threads = state.range(1) == 0 ? parallel::online_processors() : static_cast<unsigned>(state.range(1));
  const Workload<Curve>& w = workload<Curve>(n);
  parallel::WorkerPool pool(threads);
  for (auto _ : state) {
    benchmark::DoNotOptimize(multiexp<Curve>(pool, {w.bases, 0}, nullptr, w.exps).wait());
  }
  state.counters["threads"] = threads;
  state.counters["points"] = static_cast<double>(n);
}

// Second argument: thread count, 0 = every online processor.
BENCHMARK(BM_Multiexp<bls12_381::G1Curve>)
    ->ArgsProduct({{12, 15, 17}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Multiexp<bls12_381::G2Curve>)
    ->ArgsProduct({{16}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// For a benchmark's run: with lanes 1 the butterflies this CPU takes
// (vector lanes where it has them), with 0 the scalar ones (what other CPUs
// run).
struct Butterflies {
  explicit Butterflies(std::int64_t lanes) {
    if (lanes == 0) use_lane_kernels_for_testing(nullptr);
  }
  ~Butterflies() { use_lane_kernels_for_testing(std::nullopt); }
};

// Third argument: the butterflies, 1 this CPU's or 0 the scalar ones.
void BM_Fft(benchmark::State& state) {
  const unsigned log_n = static_cast<unsigned>(state.range(0));
  const unsigned threads = state.range(1) == 0 ? parallel::online_processors() : static_cast<unsigned>(state.range(1));
  const Butterflies butterflies(state.range(2));
  std::vector<Fr> coeffs(std::size_t{1} << log_n);
  for (Fr& c : coeffs) c = Fr::random(primitives::os_random());
  const FftDomain shape = FftDomain::from_coeffs(coeffs);
  parallel::WorkerPool pool(threads);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Fr> a = coeffs;
    state.ResumeTiming();
    best_fft(a, pool, shape.omega(), log_n);
    benchmark::DoNotOptimize(a.data());
  }
  state.counters["threads"] = threads;
}
BENCHMARK(BM_Fft)->ArgsProduct({{13, 17}, {1, 0}, {1, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();

// The step of the quotient that takes each of A, B and C from its values on
// the domain to its values on the coset, with a shared twiddle table as the
// prover has it. Third argument: the butterflies, as for BM_Fft.
void BM_CosetEvaluations(benchmark::State& state) {
  const unsigned log_n = static_cast<unsigned>(state.range(0));
  const unsigned threads = state.range(1) == 0 ? parallel::online_processors() : static_cast<unsigned>(state.range(1));
  const Butterflies butterflies(state.range(2));
  std::vector<Fr> values(std::size_t{1} << log_n);
  for (Fr& c : values) c = Fr::random(primitives::os_random());
  parallel::WorkerPool pool(threads);
  const FftDomain shape = FftDomain::from_coeffs(values);
  auto twiddles = std::make_shared<const FftTwiddles>(shape.omega(), log_n, pool);
  for (auto _ : state) {
    state.PauseTiming();
    FftDomain d = FftDomain::from_coeffs(values);
    d.share_twiddles(twiddles);
    state.ResumeTiming();
    d.to_coset_evaluations(pool);
    benchmark::DoNotOptimize(d.coeffs().data());
  }
  state.counters["threads"] = threads;
}
BENCHMARK(BM_CosetEvaluations)
    ->ArgsProduct({{13, 17}, {1, 2, 0}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The step of the quotient after those: (A * B - C) / Z on the coset and
// back to coefficients, in one call (second argument 1) or as its two steps
// one after the other (0); third argument: thread count, 0 = every online
// processor.
void BM_QuotientFromCoset(benchmark::State& state) {
  const unsigned log_n = static_cast<unsigned>(state.range(0));
  const bool fused = state.range(1) == 1;
  const unsigned threads = state.range(2) == 0 ? parallel::online_processors() : static_cast<unsigned>(state.range(2));
  std::array<std::vector<Fr>, 3> values;
  for (auto& v : values) {
    v.resize(std::size_t{1} << log_n);
    for (Fr& x : v) x = Fr::random(primitives::os_random());
  }
  parallel::WorkerPool pool(threads);
  const FftDomain shape = FftDomain::from_coeffs(values[0]);
  auto twiddles = std::make_shared<const FftTwiddles>(shape.omega(), log_n, pool);
  const FftDomain b = FftDomain::from_coeffs(values[1]), c = FftDomain::from_coeffs(values[2]);
  for (auto _ : state) {
    state.PauseTiming();
    FftDomain a = FftDomain::from_coeffs(values[0]);
    a.share_twiddles(twiddles);
    state.ResumeTiming();
    if (fused) {
      a.quotient_from_coset(pool, b, c);
    } else {
      a.assign_quotient_on_coset(pool, b, c);
      a.icoset_fft(pool);
    }
    benchmark::DoNotOptimize(a.coeffs().data());
  }
  state.counters["threads"] = threads;
}
BENCHMARK(BM_QuotientFromCoset)->ArgsProduct({{17}, {1, 0}, {2, 0}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kvolt::groth16
