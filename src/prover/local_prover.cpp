#include "prover/local_prover.hpp"

#include <utility>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "circuit/output_circuit.hpp"
#include "circuit/packing.hpp"
#include "circuit/spend_circuit.hpp"
#include "parallel/worker_pool.hpp"
#include "groth16/prover.hpp"
#include "groth16/verifier.hpp"
#include "jubjub/redjubjub.hpp"
#include "jubjub/value_commitment.hpp"
#include "notes/note.hpp"
#include "primitives/secret.hpp"
#include "prover/parameter_digests.hpp"
#include "util/error.hpp"

namespace kvolt::prover {
namespace {

using fields::Fr;
using fields::Fs;
using jubjub::PrimeOrderPoint;

ProvingContext& own_context(transaction::ProvingContext& ctx) {
  auto* own = dynamic_cast<ProvingContext*>(&ctx);
  if (own == nullptr) internal_failure("the proving context was not made by this prover");
  return *own;
}

// The prover's threads outlive its proofs, and glibc gives each thread an
// arena of its own that keeps what the thread freed: without a trim, a send
// of several Spend proofs holds every thread's largest buffers at once
// (+36 MB of peak for four spends). An Output proof's buffers are a few
// megabytes in all, so it leaves them to the next Spend proof's trim: a trim
// takes about a millisecond, and the next proof faults the pages back in.
// Other allocators return large blocks themselves.
void release_freed_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// create_proof on the prover's pool; a proving error is an invariant
// violation here, since the witnesses are built from checked values and the
// parameters passed their digest check.
groth16::Groth16Proof prove(const circuit::Circuit& circuit, const groth16::ProvingParameters& params,
                            primitives::RandomSource& rng, const parallel::WorkerPool& pool) {
  const Fr r = Fr::random(rng);
  const Fr s = Fr::random(rng);
  try {
    return groth16::create_proof(circuit, params, r, s, pool);
  } catch (const circuit::ProvingError&) {
    internal_failure("proving should not fail");
  }
}

// The part of the fresh proof's check that needs only its public inputs,
// started on the pool ahead of the proof (while synthesis leaves the pool's
// threads idle). The task copies what it reads but the key, which lives in
// the prover as long as its pool.
parallel::Pending<groth16::PreparedInputs> prepare_check(const parallel::WorkerPool& pool,
                                                         const groth16::PreparedVerifyingKey& vk,
                                                         std::vector<Fr> inputs) {
  return pool.compute([&vk, inputs = std::move(inputs)] { return groth16::prepare_inputs(vk, inputs); });
}

// Whether the fresh proof verifies for the public inputs prepared; a
// malformed verifying key means the proof cannot be trusted either.
bool verifies(const groth16::PreparedVerifyingKey& vk, const groth16::Groth16Proof& proof,
              const parallel::Pending<groth16::PreparedInputs>& inputs, const parallel::WorkerPool& pool) {
  try {
    return groth16::check_proof(vk, proof, inputs.wait(), pool);
  } catch (const circuit::ProvingError&) {
    return false;
  }
}

}  // namespace

LocalProver LocalProver::load(const std::string& spend_path, const std::string& spend_digest,
                              const std::string& output_path, const std::string& output_digest) {
  return LocalProver(groth16::load_proving_parameters(spend_path, spend_digest, output_path, output_digest));
}

LocalProver LocalProver::load(const std::string& spend_path, const std::string& output_path) {
  return load(spend_path, std::string(kSpendParamsDigest), output_path, std::string(kOutputParamsDigest));
}

LocalProver::LocalProver(groth16::SendParameters parameters, primitives::RandomSource& rng, unsigned threads)
    : params_(std::move(parameters)),
      rng_(&rng),
      pool_(threads == 0 ? parallel::WorkerPool::create() : parallel::WorkerPool(threads)) {}

std::unique_ptr<transaction::ProvingContext> LocalProver::create_context() {
  return std::make_unique<ProvingContext>();
}

transaction::SpendProof LocalProver::prove_spend(transaction::ProvingContext& base,
                                                 const keys::ProofGenerationKey& proof_generation_key,
                                                 const keys::Diversifier& diversifier, const Fs& rcm,
                                                 const Fs& ar, std::uint64_t value, const Fr& anchor,
                                                 const notes::MerklePath& path) {
  ProvingContext& ctx = own_context(base);
  // rcv and the circuit's copy of it are wiped when the proof is done.
  const primitives::Secret<Fs> rcv(Fs::random(*rng_));
  ctx.bsk = ctx.bsk + rcv.get();

  const keys::ViewingKey vk = proof_generation_key.to_viewing_key();
  const std::optional<keys::PaymentAddress> address = vk.to_payment_address(diversifier);
  if (!address) throw WalletError(kSpendProofError);
  const PrimeOrderPoint rk = jubjub::redjubjub::randomize_spend_key({proof_generation_key.ak}, ar).point;

  const std::optional<PrimeOrderPoint> g_d = diversifier.g_d();
  if (!g_d) internal_failure("was a valid diversifier before");
  const notes::Note note{value, *g_d, address->pk_d, rcm};
  const notes::Nullifier nullifier = note.nf(vk, path.position);

  circuit::SpendCircuit spend;
  spend.value_commitment = circuit::ValueCommitmentOpening{value, rcv.get()};
  spend.proof_generation_key = proof_generation_key;
  spend.payment_address = *address;
  spend.commitment_randomness = rcm;
  spend.ar = ar;
  // The stored path flags the sibling as the left input; the circuit asks
  // whether the current node is the right child, which is the same fact.
  for (std::size_t i = 0; i < circuit::kSpendTreeDepth; ++i) {
    spend.auth_path[i] = circuit::AuthPathEntry{path.auth_path[i].sibling, path.auth_path[i].is_left};
  }
  spend.anchor = anchor;
  // Public inputs in the circuit's allocation order.
  const PrimeOrderPoint cv = jubjub::value_commitment(value, rcv.get());
  const jubjub::EdwardsAffine rk_affine = rk.to_affine();
  const jubjub::EdwardsAffine cv_affine = cv.to_affine();
  std::vector<Fr> inputs{rk_affine.x, rk_affine.y, cv_affine.x, cv_affine.y, anchor};
  const std::vector<Fr> packed = circuit::compute_packing(circuit::bytes_to_bits(nullifier));
  if (packed.size() != 2) internal_failure("the nullifier packs into two inputs");
  inputs.insert(inputs.end(), packed.begin(), packed.end());
  const auto check = prepare_check(pool_, params_.spend_vk, std::move(inputs));

  const groth16::Groth16Proof proof = prove(spend, params_.spend_params, *rng_, pool_);
  release_freed_memory();
  primitives::wipe(spend.value_commitment->rcv);
  if (!verifies(params_.spend_vk, proof, check, pool_)) throw WalletError(kSpendProofError);

  ctx.bvk = cv + ctx.bvk;
  return transaction::SpendProof{proof.to_bytes(), cv, rk};
}

transaction::OutputProof LocalProver::prove_output(transaction::ProvingContext& base, const Fs& esk,
                                                   const keys::PaymentAddress& address, const Fs& rcm,
                                                   std::uint64_t value) {
  ProvingContext& ctx = own_context(base);
  // rcv and the circuit's copy of it are wiped when the proof is done.
  const primitives::Secret<Fs> rcv(Fs::random(*rng_));
  ctx.bsk = ctx.bsk - rcv.get();

  circuit::OutputCircuit output;
  output.value_commitment = circuit::ValueCommitmentOpening{value, rcv.get()};
  output.payment_address = address;
  output.commitment_randomness = rcm;
  output.esk = esk;
  // Public inputs in the circuit's allocation order: cv, epk, cmu.
  const std::optional<PrimeOrderPoint> g_d = address.diversifier.g_d();
  const std::optional<notes::Note> note = notes::create_note(address, value, rcm);
  if (!g_d || !note) internal_failure("the builder pays only addresses with a diversified base");
  const PrimeOrderPoint cv = jubjub::value_commitment(value, rcv.get());
  const jubjub::EdwardsAffine cv_affine = cv.to_affine();
  const jubjub::EdwardsAffine epk_affine = g_d->mul(esk).to_affine();
  const auto check =
      prepare_check(pool_, params_.output_vk, {cv_affine.x, cv_affine.y, epk_affine.x, epk_affine.y, note->cm()});

  const groth16::Groth16Proof proof = prove(output, params_.output_params, *rng_, pool_);
  primitives::wipe(output.value_commitment->rcv);
  if (!verifies(params_.output_vk, proof, check, pool_)) throw WalletError(kOutputProofError);

  ctx.bvk = (-cv) + ctx.bvk;
  return transaction::OutputProof{proof.to_bytes(), cv};
}

std::optional<jubjub::redjubjub::Signature> LocalProver::sign_binding(transaction::ProvingContext& base,
                                                                      std::int64_t value_balance,
                                                                      const std::array<std::uint8_t, 32>& sighash) {
  const ProvingContext& ctx = own_context(base);
  return jubjub::binding_sign(ctx.bsk, ctx.bvk, value_balance, sighash, *rng_);
}

}  // namespace kvolt::prover
