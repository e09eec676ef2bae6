#include "compact/block_scanner.hpp"

#include <set>

#include "compact/conversions.hpp"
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

const TrackedNullifier* find_tracked(std::span<const TrackedNullifier> nullifiers, const util::Bytes& nf) {
  for (const TrackedNullifier& t : nullifiers) {
    if (t.nf == nf) return &t;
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
  return scan_prepared_block(block, prepare_outputs(block, ivks), nullifiers, tree, existing_witnesses, nullptr);
}

std::vector<ScannedTx> scan_prepared_block(const CompactBlock& block, const PreparedOutputs& prepared,
                                           std::span<const TrackedNullifier> nullifiers,
                                           notes::CommitmentTree& tree,
                                           std::span<notes::IncrementalWitness> existing_witnesses,
                                           notes::CombineMemo* memo) {
  ensure(prepared.size() == block.vtx.size(), "prepared outputs of every transaction");
  std::vector<ScannedTx> result;
  for (std::size_t t = 0; t < block.vtx.size(); ++t) {
    const CompactTx& tx = block.vtx[t];
    const std::vector<PreparedOutput>& outputs = prepared[t];
    ensure(outputs.size() == tx.outputs.size(), "prepared output for every output");
    WalletTx wtx;
    wtx.index = tx.index;
    wtx.num_spends = tx.spends.size();
    wtx.num_outputs = tx.outputs.size();

    std::set<std::uint32_t> change_accounts;
    for (std::size_t s = 0; s < tx.spends.size(); ++s) {
      const TrackedNullifier* hit = find_tracked(nullifiers, tx.spends[s].nf);
      if (hit == nullptr) continue;
      wtx.shielded_spends.push_back(WalletShieldedSpend{s, tx.spends[s].nf, hit->account});
      change_accounts.insert(hit->account);
    }

    std::vector<notes::IncrementalWitness> new_witnesses;
    for (std::size_t o = 0; o < outputs.size(); ++o) {
      const PreparedOutput& output = outputs[o];
      if (!output.readable) continue;

      // Every witness the wallet holds must absorb every commitment the tree
      // absorbs, in the same order: existing ones, those of earlier
      // transactions of this block, those of earlier outputs of this one.
      for (auto& w : existing_witnesses) append_or_fail(w, output.node, memo);
      for (auto& scanned : result) {
        for (auto& w : scanned.new_witnesses) append_or_fail(w, output.node, memo);
      }
      for (auto& w : new_witnesses) append_or_fail(w, output.node, memo);
      append_or_fail(tree, output.node, memo);

      if (output.failure) std::rethrow_exception(output.failure);
      if (!output.account) continue;
      const std::uint32_t account = *output.account;
      wtx.shielded_outputs.push_back(WalletShieldedOutput{o, output.cmu, output.epk, account, output.note, output.to,
                                                          change_accounts.count(account) != 0});
      new_witnesses.push_back(notes::IncrementalWitness::from_tree(tree));
    }

    if (wtx.shielded_spends.empty() && wtx.shielded_outputs.empty()) continue;
    wtx.txid = tx_id(tx);
    result.push_back(ScannedTx{std::move(wtx), std::move(new_witnesses)});
  }
  return result;
}

}  // namespace kvolt::compact
