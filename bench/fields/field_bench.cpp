// Field arithmetic: mul, square, inverse (constant-time and variable-time), Fr
// square root. Each iteration depends on the previous result, so these measure
// latency.
#include <benchmark/benchmark.h>

#include "fields/fields.hpp"

namespace {

using namespace kvolt::fields;

template <class F>
F sample(std::uint64_t seed) {
  // A fixed element with all limbs populated: seed^(large exponent).
  F x = F::from_u64(seed);
  const std::uint64_t e[2] = {0x9e3779b97f4a7c15, 0x1234567};
  return x.pow(e);
}

template <class F>
void BM_Mul(benchmark::State& state) {
  F a = sample<F>(3);
  const F b = sample<F>(5);
  for (auto _ : state) {
    a.mul_assign(b);
    benchmark::DoNotOptimize(a);
  }
}

template <class F>
void BM_Square(benchmark::State& state) {
  F a = sample<F>(3);
  for (auto _ : state) {
    a.square_in_place();
    benchmark::DoNotOptimize(a);
  }
}

template <class F>
void BM_Inverse(benchmark::State& state) {
  F a = sample<F>(3);
  const F one = F::one();
  for (auto _ : state) {
    a = a.inverse();
    a.add_assign(one);
    benchmark::DoNotOptimize(a);
  }
}

template <class F>
void BM_InverseVartime(benchmark::State& state) {
  F a = sample<F>(3);
  const F one = F::one();
  for (auto _ : state) {
    a = *a.inverse_vartime();
    a.add_assign(one);  // stays nonzero with overwhelming likelihood; a new value each time
    benchmark::DoNotOptimize(a);
  }
}

void BM_FrSqrt(benchmark::State& state) {
  Fr a = sample<Fr>(3).squared();
  for (auto _ : state) {
    Fr r = *a.sqrt();
    benchmark::DoNotOptimize(r);
    a.add_assign(r.squared());  // r^2 = a, so a doubles: stays a residue iff 2 is one (it is: r = 1 mod 8)
  }
}

#define FIELD_BENCH(F)                          \
  BENCHMARK_TEMPLATE(BM_Mul, F)->Name(#F "_mul");          \
  BENCHMARK_TEMPLATE(BM_Square, F)->Name(#F "_square");    \
  BENCHMARK_TEMPLATE(BM_Inverse, F)->Name(#F "_inverse");   \
  BENCHMARK_TEMPLATE(BM_InverseVartime, F)->Name(#F "_inverse_vartime");

FIELD_BENCH(Fq)
FIELD_BENCH(Fr)
FIELD_BENCH(Fs)
BENCHMARK(BM_FrSqrt)->Name("Fr_sqrt");

}  // namespace
