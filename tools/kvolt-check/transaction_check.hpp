// Checking a raw shielded transaction as a verifier would: every spend and
// output proof, every spend authorisation signature and the binding
// signature; and showing, for given viewing keys, the outputs they can open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "groth16/verifier.hpp"
#include "keys/address.hpp"
#include "keys/extended_key.hpp"
#include "notes/memo.hpp"
#include "transaction/sighash.hpp"
#include "transaction/transaction_data.hpp"
#include "util/bytes.hpp"

namespace kvolt::check {

enum class CheckStatus { Passed, Failed, Skipped };

// One verification step, e.g. "spend 0 proof"; detail says why it failed or
// was skipped (empty when it passed).
struct CheckOutcome {
  std::string name;
  CheckStatus status = CheckStatus::Failed;
  std::string detail;
};

// An output opened with viewing key number key_index: with its incoming
// viewing key (the key's owner received it; tag, note and commitment checked)
// or with its outgoing viewing key (the key's owner sent it).
struct OpenedOutput {
  enum class Via { Incoming, Outgoing };
  std::size_t output_index = 0;
  std::size_t key_index = 0;
  Via via = Via::Incoming;
  std::uint64_t value = 0;
  keys::PaymentAddress recipient;
  notes::Memo memo;
};

// What check_transaction needs besides the bytes. A verifying key left null
// makes the matching proof checks Skipped.
struct CheckInputs {
  const groth16::PreparedVerifyingKey* spend_vk = nullptr;
  const groth16::PreparedVerifyingKey* output_vk = nullptr;
  std::vector<keys::ExtendedFullViewingKey> viewing_keys;
  std::uint32_t consensus_branch_id = transaction::kQuorvelBranchId;
};

struct TransactionReport {
  transaction::Hash256 txid{};  // double SHA-256 of the raw bytes, digest order
  transaction::TransactionData data;
  // In order: each spend's proof and signature, each output's proof, then the
  // binding signature (when the transaction has spends or outputs).
  std::vector<CheckOutcome> checks;
  std::vector<OpenedOutput> opened;

  bool any_failed() const;
  bool any_skipped() const;
};

// Parses raw (throws the parser's WalletError when it is not a transaction)
// and runs every check; a check that fails never stops the others. Requires
// the Quorvel format for the signature hash: any other format is reported as
// a failed "transaction format" check and nothing else is checked.
TransactionReport check_transaction(util::ByteSpan raw, const CheckInputs& inputs);

// The report as text: txid (reversed hex), counts, value balance, expiry
// height, one line per check, one line per opened output, and a verdict.
// Memo text is shown with control characters escaped, so a hostile memo
// cannot drive the terminal.
std::string format_report(const TransactionReport& report);

}  // namespace kvolt::check
