// A transaction prover for tests: real value commitments, randomised keys and
// binding signature, but no zero-knowledge proofs (the proof bytes stay zero).
// It lets balancing, shuffling, signing and storing be checked without
// parameter files.
#pragma once

#include <memory>
#include <vector>

#include "jubjub/redjubjub.hpp"
#include "jubjub/value_commitment.hpp"
#include "support/seeded_random.hpp"
#include "transaction/prover.hpp"

namespace kvolt::test {

using fields::Fs;
using jubjub::PrimeOrderPoint;
using transaction::OutputProof;
using transaction::ProvingContext;
using transaction::SpendProof;

// Keeps a running balance of commitments in the context, so that the binding signature can be made
// from the same randomness the commitments used. Spends are added and outputs subtracted;
// sign_binding therefore has to come after every spend and output of its transaction. The public
// fields let a test count contexts, read the anchors and output values that were proved, and force
// a spend to fail.
class CommitmentOnlyProver : public transaction::TxProver {
 public:
  // For a spend of 50000 with outputs of 30000 and 10000, bvk ends as a commitment to 10000 whose
  // randomness is bsk, the spend's rcv minus both outputs' rcv.
  struct Context : ProvingContext {
    Fs bsk;
    PrimeOrderPoint bvk;
  };

  std::unique_ptr<ProvingContext> create_context() override {
    ++contexts;
    return std::make_unique<Context>();
  }

  SpendProof prove_spend(ProvingContext& c, const keys::ProofGenerationKey& pgk, const keys::Diversifier&,
                         const Fs&, const Fs& ar, std::uint64_t value, const fields::Fr& anchor,
                         const notes::MerklePath&) override {
    // Throws before the context, the random stream or the recorded anchors change.
    if (fail_spends) throw WalletError("Error while creating spend proof");
    // The cast is unchecked, so the context must come from this class's create_context.
    auto& ctx = static_cast<Context&>(c);
    const Fs rcv = Fs::random(rng_);
    SpendProof p;
    p.cv = jubjub::value_commitment(value, rcv);
    p.rk = jubjub::redjubjub::randomize_spend_key({pgk.ak}, ar).point;
    // bsk and bvk must move together, or the key pair no longer matches.
    ctx.bsk += rcv;
    ctx.bvk = ctx.bvk + p.cv;
    anchors.push_back(anchor);
    return p;
  }

  OutputProof prove_output(ProvingContext& c, const Fs&, const keys::PaymentAddress&, const Fs&,
                           std::uint64_t value) override {
    auto& ctx = static_cast<Context&>(c);
    const Fs rcv = Fs::random(rng_);
    OutputProof p;
    p.cv = jubjub::value_commitment(value, rcv);
    ctx.bsk -= rcv;
    ctx.bvk = ctx.bvk - p.cv;
    output_values.push_back(value);
    return p;
  }

  std::optional<jubjub::redjubjub::Signature> sign_binding(ProvingContext& c, std::int64_t value_balance,
                                                           const std::array<std::uint8_t, 32>& sighash) override {
    auto& ctx = static_cast<Context&>(c);
    return jubjub::binding_sign(ctx.bsk, ctx.bvk, value_balance, sighash);
  }

  int contexts = 0;
  bool fail_spends = false;
  std::vector<fields::Fr> anchors;
  std::vector<std::uint64_t> output_values;

 private:
  SeededRandom rng_{0x7063};  // the value commitments' randomness
};

}  // namespace kvolt::test
