#include "compact/block_preparation.hpp"

#include <variant>

#include "compact/conversions.hpp"
#include "notes/note_encryption.hpp"
#include "util/error.hpp"

namespace kvolt::compact {
namespace {

PreparedOutput prepare_output(const CompactOutput& output, std::span<const fields::Fs> ivks) {
  PreparedOutput out;
  try {
    out.cmu = output_cmu(output);
    out.epk = output_epk(output);
  } catch (const WalletError&) {
    return out;  // unreadable: no append, no decryption
  }
  out.readable = true;
  out.node = notes::Node::from_fr(out.cmu);
  if (ivks.empty()) return out;
  try {
    // The encoding of epk is the same for every account: computed once.
    const std::array<std::uint8_t, 32> epk_bytes = out.epk.to_bytes();
    for (std::uint32_t account = 0; account < ivks.size(); ++account) {
      notes::CompactDecryption decrypted =
          notes::try_compact_note_decryption(ivks[account], out.epk, epk_bytes, out.cmu, output.ciphertext);
      auto* found = std::get_if<notes::DecryptedNote>(&decrypted);
      if (found == nullptr) continue;
      out.account = account;
      out.note = found->note;
      out.to = found->address;
      break;
    }
  } catch (...) {
    out.failure = std::current_exception();
  }
  return out;
}

}  // namespace

PreparedOutputs prepare_outputs(const CompactBlock& block, std::span<const fields::Fs> ivks) {
  PreparedOutputs out;
  out.reserve(block.vtx.size());
  for (const CompactTx& tx : block.vtx) {
    std::vector<PreparedOutput>& prepared = out.emplace_back();
    prepared.reserve(tx.outputs.size());
    for (const CompactOutput& output : tx.outputs) prepared.push_back(prepare_output(output, ivks));
  }
  return out;
}

std::vector<notes::Node> readable_leaves(const PreparedOutputs& outputs) {
  std::vector<notes::Node> out;
  for (const auto& tx : outputs) {
    for (const PreparedOutput& o : tx) {
      if (o.readable) out.push_back(o.node);
    }
  }
  return out;
}

PreparedBlock prepare_block(util::ByteSpan data, std::span<const fields::Fs> ivks) {
  PreparedBlock out;
  out.block = decode_compact_block(data);
  out.outputs = prepare_outputs(out.block, ivks);
  return out;
}

}  // namespace kvolt::compact
