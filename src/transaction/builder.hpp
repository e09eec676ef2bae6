// Assembles one fully proven and signed shielded transaction: spends of notes
// the wallet owns, outputs it wants to make, a change output back to the first
// spend's address, dummy outputs so that a transaction with spends has at
// least two outputs, and a shuffle of both lists so positions reveal nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "keys/address.hpp"
#include "keys/extended_key.hpp"
#include "notes/incremental_witness.hpp"
#include "notes/memo.hpp"
#include "notes/note.hpp"
#include "primitives/random.hpp"
#include "transaction/prover.hpp"
#include "transaction/transaction.hpp"

namespace kvolt::transaction {

// Fee of every transaction the wallet builds, in pebbits.
inline constexpr std::int64_t kDefaultFee = 10000;
// Blocks after the target height at which an unmined transaction expires.
inline constexpr std::uint32_t kExpiryDelta = 20;

// Where each spend and output added ended up in the built transaction.
struct TransactionMetadata {
  // spend_indices[i]: position of the i-th spend added.
  std::vector<std::size_t> spend_indices;
  // output_indices[i]: position of the i-th output added (the change output
  // included; dummies have no entry).
  std::vector<std::size_t> output_indices;

  std::optional<std::size_t> output_index(std::size_t n) const;
};

struct BuiltTransaction {
  Transaction transaction;
  TransactionMetadata metadata;
};

class Builder {
 public:
  // A builder for a transaction mined at target_height (it expires at
  // target_height + 20). Randomness comes from rng, which must outlive it.
  explicit Builder(std::uint32_t target_height,
                   primitives::RandomSource& rng = primitives::os_random());

  // Adds a spend of note (paid to diversifier of the key's account) at the
  // witness's position. Errors (WalletError): "Anchor mismatch (expected
  // Fr(0x...), got Fr(0x...))" when the witness's root differs from the first
  // spend's; the witness's path error. The note's value is already counted in
  // the value balance when the path fails: discard the builder on any error.
  void add_spend(const keys::ExtendedSpendingKey& extsk, const keys::Diversifier& diversifier,
                 const notes::Note& note, const notes::IncrementalWitness& witness);

  // Adds an output of value to address; the memo defaults to "no memo".
  // Errors: "Invalid target address" (a diversifier without g_d, or pk_d the
  // identity), "Can't send a negative amount".
  void add_output(const keys::OutgoingViewingKey& ovk, const keys::PaymentAddress& to, std::int64_t value,
                  const std::optional<notes::Memo>& memo = std::nullopt);

  // Balances, pads, shuffles, proves, encrypts and signs. Errors: "Change is
  // negative: <change>", "No change address", the prover's spend error,
  // "Failed to create bindingSig". Consumes the builder's entries.
  BuiltTransaction build(std::uint32_t consensus_branch_id, TxProver& prover);

  const TransactionData& tx_data() const { return tx_data_; }
  std::int64_t fee() const { return fee_; }

 private:
  // The entries hold spending keys, rcm and alpha (ar): every copy is wiped
  // when it ends.
  struct SpendEntry {
    keys::ExtendedSpendingKey extsk;
    keys::Diversifier diversifier;
    notes::Note note;
    fields::Fs ar;
    notes::MerklePath path;
    ~SpendEntry();
  };
  struct OutputEntry {
    keys::OutgoingViewingKey ovk{};
    keys::PaymentAddress to;
    notes::Note note;
    notes::Memo memo;
    ~OutputEntry();
  };

  template <class T>
  void shuffle(std::vector<T>& items);
  OutputDescription dummy_output(ProvingContext& ctx, TxProver& prover);

  primitives::RandomSource& rng_;
  TransactionData tx_data_;
  std::int64_t fee_ = kDefaultFee;
  std::optional<fields::Fr> anchor_;
  std::vector<SpendEntry> spends_;
  std::vector<OutputEntry> outputs_;
};

}  // namespace kvolt::transaction
