// Jubjub hot paths: variable-base and fixed-base multiplication, the Pedersen
// hash of a note commitment's 576 bits, building JubjubConstants, RedJubjub
// signing.
#include <benchmark/benchmark.h>

#include <vector>

#include "jubjub/jubjub.hpp"
#include "primitives/random.hpp"

namespace kvolt::jubjub {
namespace {

// A reproducible stream (splitmix64), so runs compare.
class BenchRandom final : public primitives::RandomSource {
 public:
  // Each output byte takes a full generator step and keeps its low 8 bits, so 32 bytes advance the
  // state 32 times. The stream is therefore the same however the requests are split up.
  void fill(std::span<std::uint8_t> out) override {
    for (auto& b : out) {
      std::uint64_t z = (state_ += 0x9e3779b97f4a7c15);
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
      z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
      b = static_cast<std::uint8_t>(z ^ (z >> 31));
    }
  }

 private:
  // Every instance starts here, so a benchmark function sees the same inputs each time the library
  // calls it again. The output is predictable and fit for timing only.
  std::uint64_t state_ = 42;
};

void BM_VariableBaseMul252(benchmark::State& state) {
  BenchRandom rng;
  const PrimeOrderPoint p = jubjub_constants().generator(FixedGenerator::G_proof).mul(Fs::random(rng));
  Scalar256 k = Fs::random(rng).to_canonical();
  // The top limb holds bits 192 to 255, so its bit 59 is bit 251 of the scalar. An Fs value is
  // below 2^252, so no higher bit is set. The result may exceed the Fs modulus, which is why k is
  // a Scalar256 here.
  k.limbs[3] |= std::uint64_t{1} << 59;  // exactly 252 bits
  for (auto _ : state) benchmark::DoNotOptimize(p.mul(k));
}
BENCHMARK(BM_VariableBaseMul252);

// The form ka_agree and the note and key multiplications take: an Fs scalar.
void BM_VariableBaseMulFs(benchmark::State& state) {
  BenchRandom rng;
  const PrimeOrderPoint p = jubjub_constants().generator(FixedGenerator::G_proof).mul(Fs::random(rng));
  const Fs k = Fs::random(rng);
  for (auto _ : state) benchmark::DoNotOptimize(p.mul(k));
}
BENCHMARK(BM_VariableBaseMulFs);

void BM_FixedBaseMulWindowTable(benchmark::State& state) {
  BenchRandom rng;
  const Fs k = Fs::random(rng);
  for (auto _ : state) benchmark::DoNotOptimize(fixed_base_mul(FixedGenerator::G_spend, k));
}
BENCHMARK(BM_FixedBaseMulWindowTable);

void BM_FixedBaseMulExpTable(benchmark::State& state) {
  BenchRandom rng;
  const Scalar256 k = Fs::random(rng).to_canonical();
  const ExpTable& table = jubjub_constants().pedersen_exp_tables[0];
  for (auto _ : state) benchmark::DoNotOptimize(exp_table_mul(table, k));
}
BENCHMARK(BM_FixedBaseMulExpTable);

void BM_PedersenHash576(benchmark::State& state) {
  BenchRandom rng;
  std::vector<bool> bits(576);
  for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = (rng.next_u32() & 1) != 0;
  // Called for its side effect: the shared tables are built before the timing starts.
  jubjub_constants();
  for (auto _ : state) benchmark::DoNotOptimize(pedersen_hash(Personalization::note_commitment(), bits));
}
BENCHMARK(BM_PedersenHash576);

void BM_JubjubConstantsConstruction(benchmark::State& state) {
  // Builds a new set in each iteration, where jubjub_constants() would hand back the shared one.
  for (auto _ : state) benchmark::DoNotOptimize(build_jubjub_constants());
}
BENCHMARK(BM_JubjubConstantsConstruction)->Unit(benchmark::kMillisecond);

void BM_RedJubjubSign(benchmark::State& state) {
  BenchRandom rng;
  const redjubjub::PrivateKey sk{Fs::random(rng)};
  std::array<std::uint8_t, 64> message{};
  rng.fill(message);
  // rng is passed into the call, so whatever sign draws from it counts towards the time.
  for (auto _ : state) benchmark::DoNotOptimize(redjubjub::sign(sk, message, rng, FixedGenerator::G_spend));
}
BENCHMARK(BM_RedJubjubSign);

void BM_SpendAuthSign(benchmark::State& state) {
  BenchRandom rng;
  // Declarators are initialised left to right, so ask takes the first draw and ar the second on
  // every run.
  const Fs ask = Fs::random(rng), ar = Fs::random(rng);
  std::array<std::uint8_t, 32> sighash{};
  for (auto _ : state) benchmark::DoNotOptimize(redjubjub::spend_auth_sign(ask, ar, sighash, rng));
}
BENCHMARK(BM_SpendAuthSign);

void BM_PointDecode(benchmark::State& state) {
  // The encoding of a real point, so decoding succeeds and the full path is timed.
  const auto bytes = jubjub_constants().generator(FixedGenerator::G_spend).to_bytes();
  for (auto _ : state) benchmark::DoNotOptimize(EdwardsPoint::decode(bytes));
}
BENCHMARK(BM_PointDecode);

}  // namespace
}  // namespace kvolt::jubjub
