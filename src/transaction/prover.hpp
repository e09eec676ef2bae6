// What the transaction builder asks of a prover. The builder calls
// create_context once per transaction, prove_spend for every spend,
// prove_output for every output (dummies included) and sign_binding once, in
// that order; the context carries whatever the prover accumulates over the
// transaction (the value-commitment randomness and points behind the binding
// signature).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "fields/fields.hpp"
#include "jubjub/edwards.hpp"
#include "jubjub/redjubjub.hpp"
#include "keys/address.hpp"
#include "keys/spending_key.hpp"
#include "notes/incremental_witness.hpp"
#include "transaction/transaction_data.hpp"

namespace kvolt::transaction {

// Per-transaction state of a prover; opaque to the builder.
class ProvingContext {
 public:
  virtual ~ProvingContext() = default;
};

struct SpendProof {
  GrothProof zkproof{};
  jubjub::PrimeOrderPoint cv;
  jubjub::PrimeOrderPoint rk;
};

struct OutputProof {
  GrothProof zkproof{};
  jubjub::PrimeOrderPoint cv;
};

class TxProver {
 public:
  virtual ~TxProver() = default;

  virtual std::unique_ptr<ProvingContext> create_context() = 0;

  // Proves one spend of a note of `value` with commitment randomness rcm at
  // path.position under anchor, re-randomising the key with ar. Throws
  // WalletError with the prover's message on failure.
  virtual SpendProof prove_spend(ProvingContext& ctx, const keys::ProofGenerationKey& proof_generation_key,
                                 const keys::Diversifier& diversifier, const fields::Fs& rcm,
                                 const fields::Fs& ar, std::uint64_t value, const fields::Fr& anchor,
                                 const notes::MerklePath& path) = 0;

  // Proves one output paying `value` to address with ephemeral secret esk.
  virtual OutputProof prove_output(ProvingContext& ctx, const fields::Fs& esk,
                                   const keys::PaymentAddress& address, const fields::Fs& rcm,
                                   std::uint64_t value) = 0;

  // The binding signature over sighash for the transaction's value balance;
  // absent when the accumulated commitments do not balance to it.
  virtual std::optional<jubjub::redjubjub::Signature> sign_binding(
      ProvingContext& ctx, std::int64_t value_balance, const std::array<std::uint8_t, 32>& sighash) = 0;
};

}  // namespace kvolt::transaction
