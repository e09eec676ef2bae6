// The prover of a send: proves spends and outputs with the Spend and Output
// parameters on this device and makes the binding signature.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "groth16/loading.hpp"
#include "parallel/worker_pool.hpp"
#include "primitives/random.hpp"
#include "prover/proving_context.hpp"
#include "transaction/prover.hpp"

namespace kvolt::prover {

// The error of prove_spend: the diversifier has no diversified base, or the
// fresh proof does not verify (e.g. the path does not lead to the anchor).
inline constexpr const char* kSpendProofError = "Error while creating spend proof";
// The error of prove_output: the fresh proof does not verify.
inline constexpr const char* kOutputProofError = "Error while creating output proof";

class LocalProver final : public transaction::TxProver {
 public:
  // Loads both files and checks them against the given digests (128
  // lower-case hex digits each); see groth16::load_proving_parameters for the
  // failure texts (all internal failures).
  static LocalProver load(const std::string& spend_path, const std::string& spend_digest,
                          const std::string& output_path, const std::string& output_digest);

  // load() with the digests built into the library (kSpendParamsDigest,
  // kOutputParamsDigest).
  static LocalProver load(const std::string& spend_path, const std::string& output_path);

  // A prover over parameters already loaded. Randomness (rcv, r, s, the
  // binding signature's nonce) comes from rng, which must outlive the prover.
  // Its proofs share one worker pool, started here and stopped with the
  // prover (a transaction's proofs pay for one pool start, not one each):
  // threads = 0 gives one thread per processor online now, otherwise exactly
  // that many threads.
  explicit LocalProver(groth16::SendParameters parameters,
                       primitives::RandomSource& rng = primitives::os_random(), unsigned threads = 0);

  const groth16::SendParameters& parameters() const { return params_; }

  // A fresh ProvingContext: bsk = 0, bvk = neutral.
  std::unique_ptr<transaction::ProvingContext> create_context() override;

  // Draws rcv and adds it to ctx.bsk (before any check, so a failed spend has
  // already changed bsk: abandon the transaction on failure), proves the
  // spend, and verifies the proof against the Spend verifying key; then adds
  // cv to ctx.bvk. Throws WalletError(kSpendProofError) when the diversifier
  // has no g_d or the proof does not verify. ctx must come from this
  // prover's create_context (internal failure otherwise).
  transaction::SpendProof prove_spend(transaction::ProvingContext& ctx,
                                      const keys::ProofGenerationKey& proof_generation_key,
                                      const keys::Diversifier& diversifier, const fields::Fs& rcm,
                                      const fields::Fs& ar, std::uint64_t value, const fields::Fr& anchor,
                                      const notes::MerklePath& path) override;

  // Draws rcv, subtracts it from ctx.bsk (before the check, as prove_spend),
  // proves the output, verifies the proof against the Output verifying key,
  // and adds -cv to ctx.bvk. Throws WalletError(kOutputProofError) when the
  // proof does not verify. Requires address.diversifier to have a g_d (the
  // builder only pays such addresses): internal failure otherwise.
  transaction::OutputProof prove_output(transaction::ProvingContext& ctx, const fields::Fs& esk,
                                        const keys::PaymentAddress& address, const fields::Fs& rcm,
                                        std::uint64_t value) override;

  // binding_sign(ctx.bsk, ctx.bvk, value_balance, sighash): absent when the
  // commitments do not balance to value_balance or it is -2^63.
  std::optional<jubjub::redjubjub::Signature> sign_binding(
      transaction::ProvingContext& ctx, std::int64_t value_balance,
      const std::array<std::uint8_t, 32>& sighash) override;

 private:
  groth16::SendParameters params_;
  primitives::RandomSource* rng_;
  // Last, so that it stops (finishing the tasks still running, which read
  // params_) before the parameters go.
  parallel::WorkerPool pool_;
};

}  // namespace kvolt::prover
