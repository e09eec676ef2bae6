/*
 * Decorates another prover with progress lines: each call is forwarded to inner_ and its outcome
 * is described through report_. The spend and output counters are shared by the calls of one
 * transaction and start again in create_context, so that call has to come before the proofs it
 * numbers. One instance therefore serves one transaction at a time.
 */
#include "reporting_prover.hpp"

#include <chrono>
#include <cstdio>

namespace kvolt::wallet_cli {

namespace {

// The steady clock is unaffected by changes to the system time, so a duration cannot come out
// negative.
std::string seconds_since(std::chrono::steady_clock::time_point start) {
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f s", s);
  return buf;
}

}  // namespace

ReportingProver::ReportingProver(transaction::TxProver& inner, std::function<void(const std::string&)> report)
    : inner_(inner), report_(std::move(report)) {}

std::unique_ptr<transaction::ProvingContext> ReportingProver::create_context() {
  spends_ = 0;
  outputs_ = 0;
  return inner_.create_context();
}

transaction::SpendProof ReportingProver::prove_spend(transaction::ProvingContext& ctx,
                                                     const keys::ProofGenerationKey& pgk,
                                                     const keys::Diversifier& diversifier, const fields::Fs& rcm,
                                                     const fields::Fs& ar, std::uint64_t value,
                                                     const fields::Fr& anchor, const notes::MerklePath& path) {
  // The number is taken before the proof is tried, so the success and the failure line name the
  // same spend and a failed one still uses up its number.
  const int n = spends_++;
  const auto start = std::chrono::steady_clock::now();
  try {
    transaction::SpendProof proof = inner_.prove_spend(ctx, pgk, diversifier, rcm, ar, value, anchor, path);
    report_("spend " + std::to_string(n) + " proved in " + seconds_since(start));
    return proof;
  } catch (...) {
    report_("spend " + std::to_string(n) + " failed");
    throw;
  }
}

transaction::OutputProof ReportingProver::prove_output(transaction::ProvingContext& ctx, const fields::Fs& esk,
                                                       const keys::PaymentAddress& address, const fields::Fs& rcm,
                                                       std::uint64_t value) {
  const int n = outputs_++;
  const auto start = std::chrono::steady_clock::now();
  // There is no catch here, unlike in prove_spend: an error from inner_ passes on without a line.
  transaction::OutputProof proof = inner_.prove_output(ctx, esk, address, rcm, value);
  report_("output " + std::to_string(n) + " proved in " + seconds_since(start));
  return proof;
}

std::optional<jubjub::redjubjub::Signature> ReportingProver::sign_binding(
    transaction::ProvingContext& ctx, std::int64_t value_balance, const std::array<std::uint8_t, 32>& sighash) {
  auto sig = inner_.sign_binding(ctx, value_balance, sighash);
  // An absent signature is inner_'s way of reporting failure; it is returned as it came, with
  // nothing reported.
  if (sig) report_("binding signature made");
  return sig;
}

}  // namespace kvolt::wallet_cli
