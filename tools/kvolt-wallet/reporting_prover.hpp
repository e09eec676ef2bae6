// A prover that tells its user what it is doing: wraps another TxProver and
// reports every proof and the binding signature as they finish, so that a
// send that takes seconds per proof shows progress.
#pragma once

#include <functional>
#include <string>

#include "transaction/prover.hpp"

namespace kvolt::wallet_cli {

class ReportingProver final : public transaction::TxProver {
 public:
  // Every call goes to inner unchanged (results and errors alike); after each
  // proof or signature that succeeds, report gets one line without a newline:
  // "spend 0 proved in 1.52 s", "output 1 proved in 0.41 s", "binding
  // signature made" (numbers count from 0 in transaction order, as
  // kvolt-check numbers spends and outputs). A spend that fails reports
  // "spend N failed" before its error passes on. inner must outlive this
  // prover.
  ReportingProver(transaction::TxProver& inner, std::function<void(const std::string&)> report);

  std::unique_ptr<transaction::ProvingContext> create_context() override;
  transaction::SpendProof prove_spend(transaction::ProvingContext& ctx, const keys::ProofGenerationKey& pgk,
                                      const keys::Diversifier& diversifier, const fields::Fs& rcm,
                                      const fields::Fs& ar, std::uint64_t value, const fields::Fr& anchor,
                                      const notes::MerklePath& path) override;
  transaction::OutputProof prove_output(transaction::ProvingContext& ctx, const fields::Fs& esk,
                                        const keys::PaymentAddress& address, const fields::Fs& rcm,
                                        std::uint64_t value) override;
  std::optional<jubjub::redjubjub::Signature> sign_binding(transaction::ProvingContext& ctx,
                                                           std::int64_t value_balance,
                                                           const std::array<std::uint8_t, 32>& sighash) override;

 private:
  transaction::TxProver& inner_;
  std::function<void(const std::string&)> report_;
  int spends_ = 0;
  int outputs_ = 0;
};

}  // namespace kvolt::wallet_cli
