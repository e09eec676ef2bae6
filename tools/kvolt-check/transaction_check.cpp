/*
 * Parses a raw transaction, verifies its shielded proofs and signatures, tries the viewing keys on
 * its outputs and renders the result as text. check_transaction computes one signature hash and
 * hands it to the signature checks, while the proof checks take their public inputs from the
 * descriptions. A bad proof or signature becomes a CheckOutcome instead of an exception, so the
 * remaining checks still run. format_report works from the finished report alone, and its verdict
 * depends on the outcomes, not on which outputs were opened.
 */
#include "transaction_check.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>

#include "circuit/constraint_system.hpp"
#include "jubjub/constants.hpp"
#include "jubjub/redjubjub.hpp"
#include "jubjub/value_commitment.hpp"
#include "keys/key_encoding.hpp"
#include "notes/note_encryption.hpp"
#include "primitives/sha256.hpp"
#include "printable.hpp"
#include "proof_inputs.hpp"
#include "transaction/serialize.hpp"
#include "util/error.hpp"
#include "util/hex.hpp"

namespace kvolt::check {

using jubjub::EdwardsPoint;
using jubjub::PrimeOrderPoint;
using transaction::TransactionData;

bool TransactionReport::any_failed() const {
  return std::any_of(checks.begin(), checks.end(), [](const CheckOutcome& c) { return c.status == CheckStatus::Failed; });
}

bool TransactionReport::any_skipped() const {
  return std::any_of(checks.begin(), checks.end(), [](const CheckOutcome& c) { return c.status == CheckStatus::Skipped; });
}

namespace {

// A point whose [8] multiple is the neutral element; such values are never
// accepted for cv, rk or epk, because they would carry no commitment or key.
bool is_small_order(const EdwardsPoint& p) { return p.clear_cofactor().is_zero(); }

// The curve's group law holds for every point, so a key or commitment sum
// that is not in the prime-order subgroup still verifies or fails honestly;
// subgroup membership of cv is what the proofs establish.
PrimeOrderPoint as_group_element(const EdwardsPoint& p) { return PrimeOrderPoint::from_edwards_unchecked(p); }

CheckOutcome passed(std::string name) { return {std::move(name), CheckStatus::Passed, {}}; }
CheckOutcome failed(std::string name, std::string why) { return {std::move(name), CheckStatus::Failed, std::move(why)}; }

// The detail tells apart a proof that doesn't decode, a key for another circuit and a proof that
// is wrong. The null key is tested first, so without a key even undecodable proof bytes are
// reported as Skipped.
CheckOutcome check_groth_proof(std::string name, const groth16::PreparedVerifyingKey* vk,
                               const transaction::GrothProof& bytes, const std::vector<fields::Fr>& inputs,
                               const char* params_option) {
  if (vk == nullptr) return {std::move(name), CheckStatus::Skipped, std::string("no ") + params_option + " given"};
  groth16::Groth16Proof proof;
  try {
    proof = groth16::Groth16Proof::from_bytes(bytes);
  } catch (const WalletError& e) {
    return failed(std::move(name), std::string("proof does not decode: ") + e.what());
  }
  // check_proof throws when the number of inputs doesn't match the key, as when the Output key,
  // made for 5 inputs, is given the 7 of a spend.
  try {
    if (!groth16::check_proof(*vk, proof, inputs)) return failed(std::move(name), "proof does not verify");
  } catch (const circuit::ProvingError& e) {
    return failed(std::move(name), std::string("verifying key does not fit this circuit (") + e.what() + ")");
  }
  return passed(std::move(name));
}

// The test of cv needs no verifying key, so this check can fail even when the proof itself would
// have been skipped.
CheckOutcome check_spend_proof(std::size_t i, const transaction::SpendDescription& spend, const CheckInputs& in) {
  std::string name = "spend " + std::to_string(i) + " proof";
  if (is_small_order(spend.cv)) return failed(std::move(name), "cv is of small order");
  return check_groth_proof(std::move(name), in.spend_vk, spend.zkproof, spend_public_inputs(spend), "--spend-params");
}

CheckOutcome check_spend_auth(std::size_t i, const transaction::SpendDescription& spend,
                              const std::array<std::uint8_t, 32>& sighash) {
  std::string name = "spend " + std::to_string(i) + " authorisation signature";
  if (is_small_order(spend.rk)) return failed(std::move(name), "rk is of small order");
  // The message is the encoding of rk followed by the signature hash.
  util::ByteWriter message;
  spend.rk.write(message);
  message.write(sighash);
  const jubjub::redjubjub::PublicKey rk{as_group_element(spend.rk)};
  // The parsed signature is optional and has to be tested before it is dereferenced below.
  if (!spend.spend_auth_sig) return failed(std::move(name), "signature missing");
  if (!jubjub::redjubjub::verify(rk, message.bytes(), *spend.spend_auth_sig, jubjub::FixedGenerator::G_spend)) {
    return failed(std::move(name), "signature does not verify");
  }
  return passed(std::move(name));
}

// cv is tested before epk, so an output where both are of small order is reported for cv only.
CheckOutcome check_output_proof(std::size_t i, const transaction::OutputDescription& output, const CheckInputs& in) {
  std::string name = "output " + std::to_string(i) + " proof";
  if (is_small_order(output.cv)) return failed(std::move(name), "cv is of small order");
  if (is_small_order(output.ephemeral_key)) return failed(std::move(name), "epk is of small order");
  return check_groth_proof(std::move(name), in.output_vk, output.zkproof, output_public_inputs(output),
                           "--output-params");
}

// bvk = sum of the spends' cv - sum of the outputs' cv; binding_verify takes
// away the value balance's commitment and checks the signature over
// bvk encoding || sighash.
CheckOutcome check_binding(const TransactionData& tx, const std::array<std::uint8_t, 32>& sighash) {
  const char* name = "binding signature";
  if (!tx.binding_sig) return failed(name, "signature missing");
  // The sum relies on a default point being the neutral element. The committed values cancel along
  // with the points: a spend of 50000 with outputs of 30000 and 10000 leaves 10000, which has to
  // equal the value balance.
  EdwardsPoint bvk;
  for (const auto& s : tx.shielded_spends) bvk = bvk + s.cv;
  for (const auto& o : tx.shielded_outputs) bvk = bvk - o.cv;
  if (!jubjub::binding_verify(as_group_element(bvk), tx.value_balance, sighash, *tx.binding_sig)) {
    return failed(name, "signature does not verify for value balance " + std::to_string(tx.value_balance));
  }
  return passed(name);
}

// For each output the keys are tried in the order given, incoming before outgoing, and the first
// success ends the search, so an output is listed at most once. Key order can therefore change the
// result: a payment from Alice to Bob shows as received if Bob's key comes first and as sent if
// Alice's does. Outputs that no key opens are left out.
void open_outputs(const TransactionData& tx, const CheckInputs& in, std::vector<OpenedOutput>& opened) {
  for (std::size_t i = 0; i < tx.shielded_outputs.size(); ++i) {
    const auto& out = tx.shielded_outputs[i];
    for (std::size_t k = 0; k < in.viewing_keys.size(); ++k) {
      const keys::FullViewingKey& fvk = in.viewing_keys[k].fvk;
      auto incoming = notes::try_note_decryption(fvk.vk.ivk(), out.ephemeral_key, out.cmu, out.enc_ciphertext);
      if (const auto* note = std::get_if<notes::DecryptedFullNote>(&incoming)) {
        opened.push_back({i, k, OpenedOutput::Via::Incoming, note->note.value, note->address, note->memo});
        break;
      }
      // The sender's recovery derives its key from cv, which has to be a
      // group element of the subgroup for the derivation to be the sender's.
      const std::optional<PrimeOrderPoint> cv = out.cv.check_prime_order();
      // This goes on to the next key instead of giving up on the output: recovery is ruled out for
      // every key, but a later one may still open it with its incoming viewing key.
      if (!cv) continue;
      auto outgoing = notes::try_output_recovery(fvk.ovk, *cv, out.cmu, out.ephemeral_key, out.enc_ciphertext,
                                                 out.out_ciphertext);
      if (const auto* note = std::get_if<notes::DecryptedFullNote>(&outgoing)) {
        opened.push_back({i, k, OpenedOutput::Via::Outgoing, note->note.value, note->address, note->memo});
        break;
      }
    }
  }
}

}  // namespace

TransactionReport check_transaction(util::ByteSpan raw, const CheckInputs& in) {
  TransactionReport report;
  report.data = transaction::parse(raw);
  report.txid = primitives::double_sha256(raw);
  const TransactionData& tx = report.data;
  // The txid and data are already set here, so a transaction of another format still gets its
  // header lines in the report.
  if (!tx.is_quorvel_format()) {
    report.checks.push_back(failed("transaction format", "not a version 4 transaction of group 0x892F2085"));
    return report;
  }
  // Recording these parts as Skipped keeps the verdict from being OK when part of the transaction
  // was not verified.
  if (!tx.vin.empty() || !tx.vout.empty()) {
    report.checks.push_back({"transparent parts", CheckStatus::Skipped, "transparent inputs and outputs are not checked"});
  }
  if (!tx.joinsplits.empty()) {
    report.checks.push_back({"joinsplits", CheckStatus::Skipped, "joinsplit descriptions are not checked"});
  }
  // One hash serves every spend signature and the binding signature. It covers the proofs too, so
  // changing a proof also fails the signatures, and a branch id other than the one signed for
  // fails them all.
  const auto sighash = transaction::signature_hash(tx, in.consensus_branch_id, transaction::kSigHashAll);
  for (std::size_t i = 0; i < tx.shielded_spends.size(); ++i) {
    report.checks.push_back(check_spend_proof(i, tx.shielded_spends[i], in));
    report.checks.push_back(check_spend_auth(i, tx.shielded_spends[i], sighash));
  }
  for (std::size_t i = 0; i < tx.shielded_outputs.size(); ++i) {
    report.checks.push_back(check_output_proof(i, tx.shielded_outputs[i], in));
  }
  // With neither spends nor outputs there are no value commitments to sum, so no binding signature
  // is expected.
  if (!tx.shielded_spends.empty() || !tx.shielded_outputs.empty()) report.checks.push_back(check_binding(tx, sighash));
  // Opening doesn't depend on the outcomes above: outputs are listed even if their proofs failed.
  open_outputs(tx, in, report.opened);
  return report;
}

namespace {

std::string describe_memo(const notes::Memo& memo) {
  if (memo == notes::Memo::empty()) return "no memo";
  // The sender chooses the memo bytes, so invalid UTF-8 is described in the output's line; letting
  // the exception out would lose the whole report.
  try {
    const std::optional<std::string> text = memo.to_utf8();
    if (!text) return "memo holds no text (first byte 0x" + util::to_hex(util::ByteSpan(memo.bytes.data(), 1)) + ")";
    return "memo \"" + tools::printable(*text, tools::Layout::Quoted) + "\"";
  } catch (const WalletError& e) {
    return std::string("memo is not valid UTF-8 (") + e.what() + ")";
  }
}

const char* status_text(CheckStatus s) {
  switch (s) {
    case CheckStatus::Passed: return "OK";
    case CheckStatus::Failed: return "FAILED";
    case CheckStatus::Skipped: return "SKIPPED";
  }
  return "?";
}

}  // namespace

std::string format_report(const TransactionReport& r) {
  std::ostringstream s;
  s << "txid           " << util::to_hex_reversed(r.txid) << "\n"
    << "spends         " << r.data.shielded_spends.size() << "\n"
    << "outputs        " << r.data.shielded_outputs.size() << "\n"
    << "value balance  " << r.data.value_balance << "\n"
    << "expiry height  " << r.data.expiry_height << "\n";
  // The status column starts two spaces after the longest name. With "spend 0 authorisation
  // signature" (31 characters) as the longest, "binding signature" (17) gets 16 spaces. As width
  // is the maximum, the unsigned subtraction below can't wrap.
  std::size_t width = 0;
  for (const auto& c : r.checks) width = std::max(width, c.name.size());
  for (const auto& c : r.checks) {
    s << c.name << std::string(width + 2 - c.name.size(), ' ') << status_text(c.status);
    if (!c.detail.empty()) s << " (" << c.detail << ")";
    s << "\n";
  }
  for (const auto& o : r.opened) {
    // Both indexes count from 0, so "key 1" is the second viewing key given.
    s << "output " << o.output_index << ": "
      << (o.via == OpenedOutput::Via::Incoming ? "received with key " : "sent with key ") << o.key_index << ", "
      << o.value << " pebbits to " << keys::encode_payment_address(keys::kPaymentAddressHrp, o.recipient) << ", "
      << describe_memo(o.memo) << "\n";
  }
  const auto failures = std::count_if(r.checks.begin(), r.checks.end(),
                                      [](const CheckOutcome& c) { return c.status == CheckStatus::Failed; });
  // A failure outranks a skip. The total includes skipped checks: one failed, two skipped and two
  // passed reads "1 of 5 checks".
  if (failures > 0) {
    s << "result: FAILED (" << failures << " of " << r.checks.size() << " checks)\n";
  } else if (r.any_skipped()) {
    s << "result: INCOMPLETE (no check failed, some were skipped)\n";
  } else {
    s << "result: OK\n";
  }
  return s.str();
}

}  // namespace kvolt::check
