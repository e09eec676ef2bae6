#include "compact/block_scanner.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <variant>

#include "compact/conversions.hpp"
#include "notes/note_encryption.hpp"
#include "util/error.hpp"

namespace kvolt::compact {
namespace {

// Appending to a tree or witness that already holds 2^32 leaves: the wallet's
// view of the chain cannot continue, which is a violated invariant here.
template <class T>
void append_or_fail(T& target, const notes::Node& node) {
  try {
    target.append(node);
  } catch (const WalletError& e) {
    internal_failure(e.what());
  }
}

struct ReadableOutput {
  fields::Fr cmu;
  jubjub::PrimeOrderPoint epk;
};

// The output's commitment and ephemeral key, or nothing when either does not
// convert (such an output is skipped by the whole scan).
std::optional<ReadableOutput> read_output(const CompactOutput& output) {
  try {
    return ReadableOutput{output_cmu(output), output_epk(output)};
  } catch (const WalletError&) {
    return std::nullopt;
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

  std::vector<ScannedTx> result;
  for (const CompactTx& tx : block.vtx) {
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
    for (std::size_t o = 0; o < tx.outputs.size(); ++o) {
      const CompactOutput& output = tx.outputs[o];
      const std::optional<ReadableOutput> readable = read_output(output);
      if (!readable) continue;

      // Every witness the wallet holds must absorb every commitment the tree
      // absorbs, in the same order: existing ones, those of earlier
      // transactions of this block, those of earlier outputs of this one.
      const notes::Node node = notes::Node::from_fr(readable->cmu);
      for (auto& w : existing_witnesses) append_or_fail(w, node);
      for (auto& scanned : result) {
        for (auto& w : scanned.new_witnesses) append_or_fail(w, node);
      }
      for (auto& w : new_witnesses) append_or_fail(w, node);
      append_or_fail(tree, node);

      for (std::uint32_t account = 0; account < ivks.size(); ++account) {
        notes::CompactDecryption decrypted =
            notes::try_compact_note_decryption(ivks[account], readable->epk, readable->cmu, output.ciphertext);
        auto* found = std::get_if<notes::DecryptedNote>(&decrypted);
        if (found == nullptr) continue;
        wtx.shielded_outputs.push_back(WalletShieldedOutput{
            o, readable->cmu, readable->epk, account, found->note, found->address,
            change_accounts.count(account) != 0});
        new_witnesses.push_back(notes::IncrementalWitness::from_tree(tree));
        break;
      }
    }

    if (wtx.shielded_spends.empty() && wtx.shielded_outputs.empty()) continue;
    wtx.txid = tx_id(tx);
    result.push_back(ScannedTx{std::move(wtx), std::move(new_witnesses)});
  }
  return result;
}

}  // namespace kvolt::compact
