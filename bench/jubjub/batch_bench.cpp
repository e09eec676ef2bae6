// The batched point operations of trial decryption against the same inputs
// through the single routines, timed per input (the counter per_input):
// mul, fixed-base mul, the Pedersen hash of a note commitment's bits, the
// group hash of diversifiers, the subgroup check of decoded epks. The argument is the number of inputs; the
// batched forms take the vector lanes from min_inputs on where the CPU has
// them.
#include <benchmark/benchmark.h>

#include <array>
#include <optional>
#include <vector>

#include "jubjub/batch.hpp"
#include "jubjub/jubjub.hpp"
#include "support/seeded_random.hpp"

namespace kvolt::jubjub {
namespace {

using test::SeededRandom;

// Runs run(inputs, out) over state.range(0) inputs, timed per input.
template <class Inputs, class Out, class Run>
void per_input(benchmark::State& state, Run run) {
  // Inputs and output storage are set up before the loop, so neither their generation nor this
  // allocation is timed.
  const Inputs in(static_cast<std::size_t>(state.range(0)));
  std::vector<Out> out(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    run(in, std::span<Out>(out));
    benchmark::DoNotOptimize(out.data());
  }
  // The rate flag multiplies the count by the iterations and divides by the elapsed time, and
  // kInvert turns inputs per second into seconds per input. With 8 inputs, 1000 iterations and 2
  // ms in total, that is 4,000,000 inputs per second, shown as 250 ns.
  state.counters["per_input"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

struct MulInputs {
  std::vector<Fs> scalars;
  std::vector<PrimeOrderPoint> points;
  explicit MulInputs(std::size_t n) {
    // The fixed seed gives the batched and single forms the same inputs. Scalar and point are
    // drawn together for each index, so a run with 2 inputs uses the first two of a run with 8.
    SeededRandom rng(1);
    for (std::size_t i = 0; i < n; ++i) {
      scalars.push_back(Fs::random(rng));
      points.push_back(jubjub_constants().generator(FixedGenerator::G_proof).mul(Fs::random(rng)));
    }
  }
};

// The bits of a note commitment's preimage (582).
struct PedersenInputs {
  // Arrays of bool, because a packed std::vector<bool> cannot be viewed as a span of bool.
  std::vector<std::array<bool, 582>> bits;
  // Views into bits, which gets its full size in the constructor and must not be resized
  // afterwards. A copy of this struct would still point into the original, so per_input hands it
  // on by reference.
  std::vector<std::span<const bool>> spans;
  explicit PedersenInputs(std::size_t n) : bits(n) {
    SeededRandom rng(2);
    for (auto& b : bits) {
      for (bool& x : b) x = (rng.next_u32() & 1) != 0;
      spans.emplace_back(b);
    }
  }
};

// Diversifiers (11 bytes).
struct TagInputs {
  std::vector<std::array<std::uint8_t, 11>> bytes;
  // Views into bytes, under the same rule: the storage is sized first and then left alone.
  std::vector<util::ByteSpan> tags;
  explicit TagInputs(std::size_t n) : bytes(n) {
    SeededRandom rng(3);
    for (auto& b : bytes) {
      rng.fill(b);
      tags.emplace_back(b);
    }
  }
};

void BM_BatchMul(benchmark::State& state) {
  per_input<MulInputs, PrimeOrderPoint>(state, [](const MulInputs& in, auto out) { batch::mul(in.scalars, in.points, out); });
}
void BM_SingleMul(benchmark::State& state) {
  // The loop writes to the same out buffer as the batched form, so the two per_input figures
  // differ only by how the points are computed.
  per_input<MulInputs, PrimeOrderPoint>(state, [](const MulInputs& in, auto out) {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = in.points[i].mul(in.scalars[i]);
  });
}

void BM_BatchFixedBaseMul(benchmark::State& state) {
  per_input<MulInputs, PrimeOrderPoint>(state, [](const MulInputs& in, auto out) {
    // Only the scalars are used; the points in MulInputs go unread here, and generating them falls
    // outside the timing.
    batch::fixed_base_mul(FixedGenerator::G_note_rand, in.scalars, out);
  });
}
void BM_SingleFixedBaseMul(benchmark::State& state) {
  per_input<MulInputs, PrimeOrderPoint>(state, [](const MulInputs& in, auto out) {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = fixed_base_mul(FixedGenerator::G_note_rand, in.scalars[i]);
  });
}

void BM_BatchPedersenHash(benchmark::State& state) {
  per_input<PedersenInputs, PrimeOrderPoint>(state, [](const PedersenInputs& in, auto out) {
    batch::pedersen_hash_ct(Personalization::note_commitment(), in.spans, out);
  });
}
void BM_SinglePedersenHash(benchmark::State& state) {
  per_input<PedersenInputs, PrimeOrderPoint>(state, [](const PedersenInputs& in, auto out) {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = pedersen_hash_ct(Personalization::note_commitment(), in.spans[i]);
  });
}

void BM_BatchGroupHash(benchmark::State& state) {
  // The tags are random bytes, not filtered for ones that hash to a usable point, so both outcomes
  // can occur among the inputs.
  per_input<TagInputs, MaskedPoint>(state, [](const TagInputs& in, auto out) {
    batch::group_hash_ct(in.tags, kDiversifierPersonalization, out);
  });
}
void BM_SingleGroupHash(benchmark::State& state) {
  per_input<TagInputs, MaskedPoint>(state, [](const TagInputs& in, auto out) {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = group_hash_ct(in.tags[i], kDiversifierPersonalization);
  });
}

// Decoded points of unknown order (z = 1, as an epk decodes), in the subgroup.
struct DecodedInputs {
  std::vector<EdwardsPoint> points;
  explicit DecodedInputs(std::size_t n) {
    SeededRandom rng(4);
    // Encoding and decoding again turns a PrimeOrderPoint into a plain EdwardsPoint, whose type no
    // longer vouches for its order. The points are still multiples of a generator, so the checks
    // below time the accepting case.
    for (std::size_t i = 0; i < n; ++i)
      points.push_back(EdwardsPoint::from_bytes(jubjub_constants().generator(FixedGenerator::G_proof).mul(Fs::random(rng)).to_bytes()));
  }
};

void BM_BatchCheckPrimeOrder(benchmark::State& state) {
  per_input<DecodedInputs, std::optional<PrimeOrderPoint>>(
      state, [](const DecodedInputs& in, auto out) { batch::check_prime_order_vartime(in.points, out); });
}
void BM_SingleCheckPrimeOrder(benchmark::State& state) {
  per_input<DecodedInputs, std::optional<PrimeOrderPoint>>(state, [](const DecodedInputs& in, auto out) {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = in.points[i].check_prime_order();
  });
}
// The like-for-like baseline for BM_BatchCheckPrimeOrder, which also uses the variable-time check;
// BM_SingleCheckPrimeOrder times the other single routine.
void BM_SingleCheckPrimeOrderVartime(benchmark::State& state) {
  per_input<DecodedInputs, std::optional<PrimeOrderPoint>>(state, [](const DecodedInputs& in, auto out) {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = in.points[i].check_prime_order_vartime();
  });
}

// Starts without an arrow because each use supplies it: BENCHMARK(f)->Arg(1)->Arg(2) and so on.
// The single forms run at 8 only, since a plain loop's cost per input hardly depends on the count.
#define KVOLT_BATCH_COUNTS Arg(1)->Arg(2)->Arg(3)->Arg(8)->Arg(16)
BENCHMARK(BM_BatchMul)->KVOLT_BATCH_COUNTS;
BENCHMARK(BM_SingleMul)->Arg(8);
BENCHMARK(BM_BatchFixedBaseMul)->KVOLT_BATCH_COUNTS;
BENCHMARK(BM_SingleFixedBaseMul)->Arg(8);
BENCHMARK(BM_BatchPedersenHash)->KVOLT_BATCH_COUNTS;
BENCHMARK(BM_SinglePedersenHash)->Arg(8);
BENCHMARK(BM_BatchGroupHash)->KVOLT_BATCH_COUNTS;
BENCHMARK(BM_SingleGroupHash)->Arg(8);
BENCHMARK(BM_BatchCheckPrimeOrder)->KVOLT_BATCH_COUNTS;
BENCHMARK(BM_SingleCheckPrimeOrder)->Arg(8);
BENCHMARK(BM_SingleCheckPrimeOrderVartime)->Arg(8);

}  // namespace
}  // namespace kvolt::jubjub
