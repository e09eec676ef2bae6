// The costs of a send's proving: loading both parameter files, synthesising
// each circuit, and one Spend or Output proof (each includes its
// verification), on every online processor (threads:0), on one thread and on
// two (the CI machines).
#include <benchmark/benchmark.h>

#include <string>

#include "circuit/output_circuit.hpp"
#include "circuit/spend_circuit.hpp"
#include "groth16/prover.hpp"
#include "groth16/verifier.hpp"
#include "prover/local_prover.hpp"
#include "support/wallet_fixtures.hpp"

namespace kvolt::prover {
namespace {

using fields::Fs;

const std::string kSpendPath = std::string(KVOLT_PARAMS_DIR) + "/quorvel-spend.params";
const std::string kOutputPath = std::string(KVOLT_PARAMS_DIR) + "/quorvel-output.params";

Fs random_fs() { return Fs::random(primitives::os_random()); }

const groth16::SendParameters& parameters() {
  // Loaded on the first call and kept until the program exits, so the reference stays valid and
  // later benchmarks and repetitions share one copy. Callers take it before their timed loop,
  // which keeps the file reads out of their figures.
  static const LocalProver prover = LocalProver::load(kSpendPath, kOutputPath);
  return prover.parameters();
}

// The members are initialised in declaration order and build on one another: the note is made for
// owner and pgk comes from owner's key, so owner must stay first.
struct SpendInputs {
  test::Account owner = test::account(7, 0);
  test::OwnedNote owned = test::notes_for(owner, {50000})[0];
  keys::ProofGenerationKey pgk = owner.xsk.expanded_key.proof_generation_key();
  Fs ar = random_fs();
};

circuit::SpendCircuit spend_circuit(const SpendInputs& in) {
  circuit::SpendCircuit c;
  c.value_commitment = circuit::ValueCommitmentOpening{in.owned.note.value, random_fs()};
  c.proof_generation_key = in.pgk;
  c.payment_address = in.owner.address;
  c.commitment_randomness = in.owned.note.rcm;
  c.ar = in.ar;
  const notes::MerklePath path = in.owned.witness.path();
  // Copies the sibling and its side for each tree level; the path must hold at least
  // kSpendTreeDepth entries.
  for (std::size_t i = 0; i < circuit::kSpendTreeDepth; ++i) {
    c.auth_path[i] = circuit::AuthPathEntry{path.auth_path[i].sibling, path.auth_path[i].is_left};
  }
  // Taken from the same witness as the path, so that hashing the note's commitment up the path
  // ends at this root. An anchor from another tree state would not fit the path.
  c.anchor = in.owned.witness.root().to_fr();
  return c;
}

circuit::OutputCircuit output_circuit() {
  circuit::OutputCircuit c;
  c.value_commitment = circuit::ValueCommitmentOpening{30000, random_fs()};
  c.payment_address = test::account(8, 0).address;
  c.commitment_randomness = random_fs();
  c.esk = random_fs();
  return c;
}

void BM_LoadParameters(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(LocalProver::load(kSpendPath, kOutputPath));
}
// Each repetition is a single load, and only the statistics over the five are printed.
BENCHMARK(BM_LoadParameters)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_SpendSynthesis(benchmark::State& state) {
  const circuit::SpendCircuit c = spend_circuit(SpendInputs{});
  for (auto _ : state) {
    // A new assignment for each pass, so that no pass starts with the variables of the one before;
    // building and freeing it is part of the time.
    groth16::ProofAssignment cs;
    c.synthesize(cs);
    benchmark::DoNotOptimize(cs.a.data());
  }
}
BENCHMARK(BM_SpendSynthesis)->Unit(benchmark::kMillisecond);

void BM_OutputSynthesis(benchmark::State& state) {
  const circuit::OutputCircuit c = output_circuit();
  for (auto _ : state) {
    groth16::ProofAssignment cs;
    c.synthesize(cs);
    benchmark::DoNotOptimize(cs.a.data());
  }
}
BENCHMARK(BM_OutputSynthesis)->Unit(benchmark::kMillisecond);

// Arg: worker threads, 0 for one per online processor.
void BM_SpendProof(benchmark::State& state) {
  // The prover, the path and the anchor are prepared before the loop, so the time covers only the
  // context and the proof.
  LocalProver prover(parameters(), primitives::os_random(), static_cast<unsigned>(state.range(0)));
  const SpendInputs in;
  const notes::MerklePath path = in.owned.witness.path();
  const fields::Fr anchor = in.owned.witness.root().to_fr();
  for (auto _ : state) {
    // Each proof gets its own context, so nothing gathered in one carries over to the next pass.
    auto ctx = prover.create_context();
    benchmark::DoNotOptimize(prover.prove_spend(*ctx, in.pgk, in.owner.address.diversifier, in.owned.note.rcm, in.ar,
                                                in.owned.note.value, anchor, path));
  }
}
// One proof per repetition: five for each thread setting, 15 in all.
BENCHMARK(BM_SpendProof)->ArgName("threads")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)
    ->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_OutputProof(benchmark::State& state) {
  LocalProver prover(parameters(), primitives::os_random(), static_cast<unsigned>(state.range(0)));
  const keys::PaymentAddress to = test::account(8, 0).address;
  for (auto _ : state) {
    auto ctx = prover.create_context();
    // Both random scalars are drawn anew for each proof, inside the timed part.
    benchmark::DoNotOptimize(prover.prove_output(*ctx, random_fs(), to, random_fs(), 30000));
  }
}
// What the prover's check of each Output proof adds to it: one verification
// against the Output verifying key.
void BM_OutputProofCheck(benchmark::State& state) {
  const groth16::SendParameters& p = parameters();
  const circuit::OutputCircuit c = output_circuit();
  // Made once, outside the loop, with fixed scalars in place of Groth16's random blinding pair;
  // the proof verifies whichever values are chosen.
  const groth16::Groth16Proof proof =
      groth16::create_proof(c, p.output_params, fields::Fr::from_u64(3), fields::Fr::from_u64(5));
  // Synthesised a second time only to read the public inputs that the proof is checked against.
  groth16::ProofAssignment cs;
  c.synthesize(cs);
  // The first entry is the constant one of the constraint system, which the verifier accounts for
  // itself, so the public inputs start at index 1.
  const std::vector<fields::Fr> inputs(cs.input_assignment.begin() + 1, cs.input_assignment.end());
  for (auto _ : state) {
    // Testing the result keeps the call from being optimised away, and a failed check is reported
    // as an error, not as a time.
    if (!groth16::check_proof(p.output_vk, proof, inputs)) state.SkipWithError("the output proof does not verify");
  }
}
BENCHMARK(BM_OutputProofCheck)->Unit(benchmark::kMillisecond);

// Three proofs averaged in each of five repetitions: 15 for each thread setting.
BENCHMARK(BM_OutputProof)->ArgName("threads")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)
    ->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace kvolt::prover
