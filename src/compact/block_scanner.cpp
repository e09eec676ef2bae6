/*
 * Walks one block's transactions in order, matches spends against tracked nullifiers, appends each
 * readable output's commitment to the tree and to the witnesses, and collects the transactions
 * that concern an account. scan_block derives the viewing keys, prepares the block and hands over
 * to scan_prepared_block. There, spends, readable outputs and found outputs are flat arrays
 * spanning the block, so their three cursors only move forward. The caller's tree and witnesses
 * are changed in place, and an exception leaves them partly advanced.
 */
#include "compact/block_scanner.hpp"

#include <algorithm>
#include <set>

#include "util/error.hpp"

namespace kvolt::compact {
namespace {

// Appending to a tree or witness that already holds 2^32 leaves: the wallet's
// view of the chain cannot continue, which is a violated invariant here.
template <class T>
void append_or_fail(T& target, const notes::Node& node, notes::CombineMemo* memo) {
  try {
    target.append(node, memo);
  } catch (const WalletError& e) {
    internal_failure(e.what());
  }
}

const TrackedNullifier* find_tracked(std::span<const TrackedNullifier> nullifiers,
                                     const std::array<std::uint8_t, 32>& nf) {
  for (const TrackedNullifier& t : nullifiers) {
    // The four-iterator form compares lengths too, so an entry that is not 32 bytes long is no
    // match instead of an overread.
    if (std::equal(t.nf.begin(), t.nf.end(), nf.begin(), nf.end())) return &t;
  }
  return nullptr;
}

}  // namespace

std::vector<ScannedTx> scan_block(const CompactBlock& block,
                                  std::span<const keys::ExtendedFullViewingKey> extfvks,
                                  std::span<const TrackedNullifier> nullifiers,
                                  notes::CommitmentTree& tree,
                                  std::span<notes::IncrementalWitness> existing_witnesses) {
  std::vector<fields::Fs> ivks;
  ivks.reserve(extfvks.size());
  for (const auto& extfvk : extfvks) ivks.push_back(extfvk.fvk.vk.ivk());
  return scan_prepared_block(prepare_block(block, ivks), nullifiers, tree, existing_witnesses, nullptr);
}

std::vector<ScannedTx> scan_prepared_block(const PreparedBlock& prepared,
                                           std::span<const TrackedNullifier> nullifiers,
                                           notes::CommitmentTree& tree,
                                           std::span<notes::IncrementalWitness> existing_witnesses,
                                           notes::CombineMemo* memo) {
  std::vector<ScannedTx> result;
  std::size_t s = 0;      // next spend
  std::size_t r = 0;      // next readable output
  std::size_t found = 0;  // next found output
  for (const PreparedTx& tx : prepared.txs) {
    WalletTx wtx;
    wtx.index = tx.index;
    wtx.num_spends = tx.num_spends;
    wtx.num_outputs = tx.num_outputs;

    std::set<std::uint32_t> change_accounts;
    // spends_end counts from the start of the block. With ends 2, 2, 5 the first transaction takes
    // spends 0 and 1, the second none, the third 2 to 4. This loop must finish before the outputs,
    // which read change_accounts.
    for (; s < tx.spends_end; ++s) {
      const PreparedSpend& spend = prepared.spends[s];
      const TrackedNullifier* hit = find_tracked(nullifiers, spend.nf);
      if (hit == nullptr) continue;
      wtx.shielded_spends.push_back(
          WalletShieldedSpend{spend.index, util::Bytes(spend.nf.begin(), spend.nf.end()), hit->account});
      change_accounts.insert(hit->account);
    }

    std::vector<notes::IncrementalWitness> new_witnesses;
    for (; r < tx.readable_end; ++r) {
      const notes::Node& node = prepared.readable[r].node;
      // Every witness the wallet holds must absorb every commitment the tree
      // absorbs, in the same order: existing ones, those of earlier
      // transactions of this block, those of earlier outputs of this one.
      for (auto& w : existing_witnesses) append_or_fail(w, node, memo);
      for (auto& scanned : result) {
        for (auto& w : scanned.new_witnesses) append_or_fail(w, node, memo);
      }
      for (auto& w : new_witnesses) append_or_fail(w, node, memo);
      append_or_fail(tree, node, memo);

      if (prepared.failure && prepared.failure_at == r) std::rethrow_exception(prepared.failure);
      // Found entries must be in ascending readable order, since only the next one is compared.
      // With entries at 1 and 4, outputs 0, 2 and 3 are appended to the tree but not reported.
      if (found == prepared.found.size() || prepared.found[found].readable != r) continue;
      const FoundOutput& output = prepared.found[found++];
      wtx.shielded_outputs.push_back(WalletShieldedOutput{prepared.readable[r].index, output.cmu, output.epk,
                                                          output.account, output.note, output.to,
                                                          change_accounts.count(output.account) != 0});
      // Taken after the tree absorbed this node, so the witness is for this output; pushed after
      // the loops above, so it does not absorb its own commitment.
      new_witnesses.push_back(notes::IncrementalWitness::from_tree(tree));
    }

    if (wtx.shielded_spends.empty() && wtx.shielded_outputs.empty()) continue;
    // Checked only for transactions that are kept, so a bad hash on an irrelevant one does not
    // stop the scan.
    ensure(tx.txid != PreparedTx::kNoTxid, "compact transaction hash is 32 bytes");
    wtx.txid = prepared.txids[tx.txid];
    // From here on the witnesses are advanced through result, by the loop over earlier
    // transactions.
    result.push_back(ScannedTx{std::move(wtx), std::move(new_witnesses)});
  }
  return result;
}

}  // namespace kvolt::compact
