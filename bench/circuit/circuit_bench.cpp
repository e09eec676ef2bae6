// Synthesis time of the hash gadgets into the testing constraint system
// (witness computation plus the check of every constraint), and of both
// circuits into the prover's assignment.
#include <benchmark/benchmark.h>

#include <vector>

#include "circuit/blake2s.hpp"
#include "circuit/output_circuit.hpp"
#include "circuit/pedersen_hash.hpp"
#include "circuit/spend_circuit.hpp"
#include "circuit/test_constraint_system.hpp"
#include "groth16/prover.hpp"
#include "jubjub/constants.hpp"
#include "keys/spending_key.hpp"
#include "keys/viewing_key.hpp"

namespace kvolt::circuit {
namespace {

std::vector<bool> pattern_bits(std::size_t n) {
  std::vector<bool> bits;
  for (std::size_t i = 0; i < n; ++i) bits.push_back(((i * 7 + 3) % 5) < 2);
  return bits;
}

std::vector<BoolTerm> alloc_bits(ConstraintSystem& cs, const std::vector<bool>& bits) {
  std::vector<BoolTerm> out;
  for (bool b : bits) out.push_back(BoolTerm::is(BitVariable::alloc(cs, b)));
  return out;
}

// Computes witness values and nothing else: what the gadgets alone cost, the
// floor under any backend.
class ValuesOnlySystem final : public ConstraintSystem {
 public:
  Variable alloc(std::string_view, ValueFn f) override {
    last_ = f();
    return Variable::aux(aux_++);
  }
  Variable alloc_input(std::string_view, ValueFn f) override {
    last_ = f();
    return Variable::input(inputs_++);
  }
  void enforce(std::string_view, const LinearCombination&, const LinearCombination&,
               const LinearCombination&) override {}
  void push_namespace(std::string_view) override {}
  void pop_namespace() override {}

 private:
  Fr last_;
  std::size_t aux_ = 0, inputs_ = 1;
};

void BM_Blake2s512ValuesOnly(benchmark::State& state) {
  const std::vector<bool> bits = pattern_bits(512);
  for (auto _ : state) {
    ValuesOnlySystem cs;
    std::vector<BoolTerm> input = alloc_bits(cs, bits);
    benchmark::DoNotOptimize(blake2s(cs, input, "Kvoltivk"));
  }
}
BENCHMARK(BM_Blake2s512ValuesOnly)->Unit(benchmark::kMillisecond);

void BM_Blake2s512(benchmark::State& state) {
  const std::vector<bool> bits = pattern_bits(512);
  for (auto _ : state) {
    TestConstraintSystem cs;
    std::vector<BoolTerm> input = alloc_bits(cs, bits);
    benchmark::DoNotOptimize(blake2s(cs, input, "Kvoltivk"));
    if (!cs.is_satisfied()) state.SkipWithError("unsatisfied");
  }
}
BENCHMARK(BM_Blake2s512)->Unit(benchmark::kMillisecond);

// A commitment-tree node: 6 personalisation bits + 510 bits.
void BM_PedersenHashMerkleNode(benchmark::State& state) {
  (void)jubjub::jubjub_constants();  // tables built outside the timing
  const std::vector<bool> bits = pattern_bits(510);
  for (auto _ : state) {
    TestConstraintSystem cs;
    std::vector<BoolTerm> input = alloc_bits(cs, bits);
    benchmark::DoNotOptimize(pedersen_hash(cs, jubjub::Personalization::merkle_tree(3), input));
    if (!cs.is_satisfied()) state.SkipWithError("unsatisfied");
  }
}
BENCHMARK(BM_PedersenHashMerkleNode)->Unit(benchmark::kMillisecond);

// The Spend circuit without a witness: the cost of the gadgets themselves
// (allocation order, combinations, namespaces), as the parameter setup sees it.
void BM_SpendShapeOnly(benchmark::State& state) {
  (void)jubjub::jubjub_constants();
  for (auto _ : state) {
    TestConstraintSystem cs = TestConstraintSystem::shape_only();
    SpendCircuit().synthesize(cs);
    benchmark::DoNotOptimize(cs.num_constraints());
  }
}
BENCHMARK(BM_SpendShapeOnly)->Unit(benchmark::kMillisecond);

void BM_OutputShapeOnly(benchmark::State& state) {
  (void)jubjub::jubjub_constants();
  for (auto _ : state) {
    TestConstraintSystem cs = TestConstraintSystem::shape_only();
    OutputCircuit().synthesize(cs);
    benchmark::DoNotOptimize(cs.num_constraints());
  }
}
BENCHMARK(BM_OutputShapeOnly)->Unit(benchmark::kMillisecond);

// The proof generation key of the spending key whose first byte is `b` (the
// rest zero) and its first payment address.
struct KeyOwner {
  keys::ProofGenerationKey pgk;
  keys::PaymentAddress address;
};
KeyOwner key_owner(std::uint8_t b) {
  std::array<std::uint8_t, 32> sk{};
  sk[0] = b;
  const keys::ProofGenerationKey pgk = keys::ExpandedSpendingKey::from_spending_key(sk).proof_generation_key();
  std::optional<keys::PaymentAddress> address;
  keys::Diversifier d;
  while (!(address = pgk.to_viewing_key().to_payment_address(d))) ++d.bytes[0];
  return {pgk, *address};
}

// A Spend witness of a random key, note and path (the path need not lead to
// the anchor for timing purposes: the root check only fails).
SpendCircuit spend_witness() {
  const KeyOwner owner = key_owner(7);
  SpendCircuit c;
  c.value_commitment = ValueCommitmentOpening{1000, fields::Fs::from_u64(12345)};
  c.proof_generation_key = owner.pgk;
  c.payment_address = owner.address;
  c.commitment_randomness = fields::Fs::from_u64(777);
  c.ar = fields::Fs::from_u64(999);
  for (std::size_t i = 0; i < kSpendTreeDepth; ++i) c.auth_path[i] = AuthPathEntry{Fr::from_u64(i + 1), (i % 3) == 0};
  c.anchor = Fr::from_u64(1);
  return c;
}

// Witness computation of the Spend circuit alone: the synthesis part of a
// Spend proof before any backend work.
void BM_SpendValuesOnly(benchmark::State& state) {
  const SpendCircuit c = spend_witness();
  for (auto _ : state) {
    ValuesOnlySystem cs;
    c.synthesize(cs);
  }
}
BENCHMARK(BM_SpendValuesOnly)->Unit(benchmark::kMillisecond);

void BM_SpendTestConstraintSystem(benchmark::State& state) {
  const SpendCircuit c = spend_witness();
  for (auto _ : state) {
    TestConstraintSystem cs;
    c.synthesize(cs);
    benchmark::DoNotOptimize(cs.num_constraints());
  }
}
BENCHMARK(BM_SpendTestConstraintSystem)->Unit(benchmark::kMillisecond);

OutputCircuit output_witness() {
  OutputCircuit c;
  c.value_commitment = ValueCommitmentOpening{30000, fields::Fs::from_u64(4321)};
  c.payment_address = key_owner(8).address;
  c.commitment_randomness = fields::Fs::from_u64(555);
  c.esk = fields::Fs::from_u64(666);
  return c;
}

// Synthesis into the prover's assignment as a proof on several threads runs
// it: the lists reserved at their final sizes and their pages already mapped
// (the prover maps them on a pool thread meanwhile), so that only the
// synthesis's own work is timed.
void prover_synthesis(benchmark::State& state, const Circuit& c) {
  groth16::ProofAssignment sized;
  c.synthesize(sized);
  for (auto _ : state) {
    state.PauseTiming();
    groth16::ProofAssignment cs;
    for (std::vector<Fr>* v : {&cs.a, &cs.b, &cs.c}) {
      v->resize(sized.a.size());
      v->clear();
    }
    cs.aux_assignment.resize(sized.aux_assignment.size());
    cs.aux_assignment.clear();
    state.ResumeTiming();
    c.synthesize(cs);
    benchmark::DoNotOptimize(cs.a.data());
  }
}

void BM_SpendProverAssignment(benchmark::State& state) { prover_synthesis(state, spend_witness()); }
BENCHMARK(BM_SpendProverAssignment)->Unit(benchmark::kMillisecond);

void BM_OutputProverAssignment(benchmark::State& state) { prover_synthesis(state, output_witness()); }
BENCHMARK(BM_OutputProverAssignment)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kvolt::circuit
