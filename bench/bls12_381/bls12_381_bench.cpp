// Tower arithmetic, group law, scalar multiplication and pairing costs.
#include <benchmark/benchmark.h>

#include <array>

#include "bls12_381/bls12_381.hpp"
#include "primitives/random.hpp"

namespace kvolt::bls12_381 {
namespace {

using fields::Fr;

// Times BLS12-381 operations from extension-field arithmetic up to a three-pair pairing check.
// Each benchmark draws its inputs from OS randomness before its timed loop, so setup costs nothing
// in the result but the operands differ from run to run. The field, addition and doubling loops
// feed each result into the next step and so measure latency; the loops from scalar multiplication
// onward repeat one call on fixed inputs. Results go through DoNotOptimize, without which the
// compiler could drop the work.
Fr random_scalar() { return Fr::random(primitives::os_random()); }
G1Affine random_g1() { return G1Affine::generator().mul(random_scalar()).to_affine(); }
G2Affine random_g2() { return G2Affine::generator().mul(random_scalar()).to_affine(); }

// Fq addition and subtraction, the bulk of the tower's non-multiplicative
// work; the two chains depend on each other so this measures latency.
void BM_FqAddSub(benchmark::State& state) {
  const G2Affine p = random_g2();
  Fq a = p.x.c0;
  const Fq b = p.y.c1;
  for (auto _ : state) {
    // Each round adds b - p.x.c1 to a, so the operand keeps changing and neither step can start
    // before the previous one ends.
    a.add_assign(b);
    a.sub_assign(p.x.c1);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_FqAddSub);

void BM_Fq2Mul(benchmark::State& state) {
  const G2Affine p = random_g2();
  Fq2 a = p.x;
  const Fq2 b = p.y;
  for (auto _ : state) {
    // After n rounds a is p.x * b^n; b stays fixed.
    a.mul_assign(b);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_Fq2Mul);

void BM_Fq2Square(benchmark::State& state) {
  Fq2 a = random_g2().x;
  for (auto _ : state) {
    a.square_in_place();
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_Fq2Square);

void BM_Fq12Mul(benchmark::State& state) {
  // Two full pairings run here only to obtain operands; the loop times the multiplication alone.
  Fq12 a = pairing(random_g1(), random_g2());
  const Fq12 b = pairing(random_g1(), random_g2());
  for (auto _ : state) {
    a.mul_assign(b);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_Fq12Mul);

template <class Affine>
void BM_AddMixed(benchmark::State& state) {
  // The mixed addition takes its second operand in affine form, so b is normalised once here,
  // while acc stays in the form mul returns.
  const Affine b = Affine::generator().mul(random_scalar()).to_affine();
  auto acc = Affine::generator().mul(random_scalar());
  for (auto _ : state) {
    // acc runs through start + n*b. With independent random scalars it meets b or -b, the special
    // cases of addition, only with negligible probability.
    acc.add_mixed_assign(b);
    benchmark::DoNotOptimize(acc);
  }
}
BENCHMARK(BM_AddMixed<G1Affine>)->Name("BM_G1AddMixed");
BENCHMARK(BM_AddMixed<G2Affine>)->Name("BM_G2AddMixed");

template <class Affine>
void BM_Add(benchmark::State& state) {
  // No to_affine here: both operands keep the form mul returns, which is what separates this from
  // BM_AddMixed.
  const auto b = Affine::generator().mul(random_scalar());
  auto acc = Affine::generator().mul(random_scalar());
  for (auto _ : state) {
    acc.add_assign(b);
    benchmark::DoNotOptimize(acc);
  }
}
BENCHMARK(BM_Add<G1Affine>)->Name("BM_G1Add");
BENCHMARK(BM_Add<G2Affine>)->Name("BM_G2Add");

template <class Affine>
void BM_Double(benchmark::State& state) {
  auto acc = Affine::generator().mul(random_scalar());
  for (auto _ : state) {
    acc.double_in_place();
    benchmark::DoNotOptimize(acc);
  }
}
BENCHMARK(BM_Double<G1Affine>)->Name("BM_G1Double");
BENCHMARK(BM_Double<G2Affine>)->Name("BM_G2Double");

template <class Affine>
void BM_ScalarMul(benchmark::State& state) {
  const Affine p = Affine::generator().mul(random_scalar()).to_affine();
  // The conversion out of Fr happens once, outside the loop, so only the multiplication is timed.
  const fields::Repr256 k = random_scalar().to_canonical();
  for (auto _ : state) benchmark::DoNotOptimize(p.mul(k));
}
BENCHMARK(BM_ScalarMul<G1Affine>)->Name("BM_G1ScalarMul")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScalarMul<G2Affine>)->Name("BM_G2ScalarMul")->Unit(benchmark::kMicrosecond);

// mul_projective on a Jacobian base with Z != 1, as a sum's result is.
template <class Affine>
void BM_ScalarMulProjective(benchmark::State& state) {
  const auto p = Affine::generator().mul(random_scalar());
  const fields::Repr256 k = random_scalar().to_canonical();
  for (auto _ : state) benchmark::DoNotOptimize(p.mul_projective(k));
}
BENCHMARK(BM_ScalarMulProjective<G1Affine>)->Name("BM_G1ScalarMulProjective")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScalarMulProjective<G2Affine>)->Name("BM_G2ScalarMulProjective")->Unit(benchmark::kMicrosecond);

template <class Affine>
void BM_SubgroupCheck(benchmark::State& state) {
  // A multiple of the generator lies in the subgroup, so this times the accepting case.
  const Affine p = Affine::generator().mul(random_scalar()).to_affine();
  for (auto _ : state) benchmark::DoNotOptimize(p.is_in_subgroup());
}
BENCHMARK(BM_SubgroupCheck<G1Affine>)->Name("BM_G1SubgroupCheck")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SubgroupCheck<G2Affine>)->Name("BM_G2SubgroupCheck")->Unit(benchmark::kMicrosecond);

void BM_G1DecodeChecked(benchmark::State& state) {
  // The bytes come from a valid subgroup point, so decoding runs through all its checks instead of
  // stopping at an early rejection.
  const auto bytes = random_g1().encode_uncompressed();
  for (auto _ : state) benchmark::DoNotOptimize(G1Affine::decode_checked(bytes));
}
BENCHMARK(BM_G1DecodeChecked)->Unit(benchmark::kMicrosecond);

void BM_G1DecodeCompressedChecked(benchmark::State& state) {
  // The compressed form carries x and a sign but no y, so decoding also pays for a square root
  // that the uncompressed form avoids.
  const auto bytes = random_g1().encode_compressed();
  for (auto _ : state) benchmark::DoNotOptimize(G1Affine::decode_compressed_checked(bytes));
}
BENCHMARK(BM_G1DecodeCompressedChecked)->Unit(benchmark::kMicrosecond);

void BM_PrepareG2(benchmark::State& state) {
  const G2Affine q = random_g2();
  for (auto _ : state) benchmark::DoNotOptimize(prepare_g2(q));
}
BENCHMARK(BM_PrepareG2)->Unit(benchmark::kMicrosecond);

void BM_MillerLoop(benchmark::State& state) {
  const G1Affine p = random_g1();
  const PreparedG2 q = prepare_g2(random_g2());
  // The pair is built from the addresses of p and q, so both must outlive the loop.
  const MillerPair pair{&p, &q};
  for (auto _ : state) benchmark::DoNotOptimize(miller_product(std::span<const MillerPair>(&pair, 1)));
}
BENCHMARK(BM_MillerLoop)->Unit(benchmark::kMicrosecond);

void BM_FinalPower(benchmark::State& state) {
  const G1Affine p = random_g1();
  const PreparedG2 q = prepare_g2(random_g2());
  const MillerPair pair{&p, &q};
  // The Miller value is computed once, which leaves only the final exponentiation in the loop.
  const Fq12 f = miller_product(std::span<const MillerPair>(&pair, 1));
  for (auto _ : state) benchmark::DoNotOptimize(final_power(f));
}
BENCHMARK(BM_FinalPower)->Unit(benchmark::kMicrosecond);

void BM_Pairing(benchmark::State& state) {
  const G1Affine p = random_g1();
  const G2Affine q = random_g2();
  // q is passed unprepared, so unlike BM_MillerLoop no G2 work is done ahead of the timing.
  for (auto _ : state) benchmark::DoNotOptimize(pairing(p, q));
}
BENCHMARK(BM_Pairing)->Unit(benchmark::kMicrosecond);

// The proof check's shape: a three-pair Miller product over prepared G2
// points and one final exponentiation.
void BM_ThreePairCheck(benchmark::State& state) {
  // The points are unrelated, so the product is not expected to be one; the loop computes it and
  // compares nothing.
  const std::array<G1Affine, 3> p = {random_g1(), random_g1(), random_g1()};
  const std::array<PreparedG2, 3> q = {prepare_g2(random_g2()), prepare_g2(random_g2()), prepare_g2(random_g2())};
  const std::array<MillerPair, 3> pairs = {MillerPair{&p[0], &q[0]}, MillerPair{&p[1], &q[1]},
                                           MillerPair{&p[2], &q[2]}};
  // One final_power serves all three pairs, where three separate BM_Pairing calls would each need
  // their own.
  for (auto _ : state) benchmark::DoNotOptimize(final_power(miller_product(pairs)));
}
BENCHMARK(BM_ThreePairCheck)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kvolt::bls12_381
