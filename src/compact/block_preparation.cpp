#include "compact/block_preparation.hpp"

#include <algorithm>
#include <limits>
#include <variant>

#include "compact/conversions.hpp"
#include "notes/note_encryption.hpp"
#include "util/error.hpp"

namespace kvolt::compact {
namespace {

struct Converted {
  fields::Fr cmu;
  jubjub::PrimeOrderPoint epk;
};

// cmu and epk of an output the scan reads, or nothing for one it skips.
std::optional<Converted> convert(util::ByteSpan cmu, util::ByteSpan epk) {
  const std::optional<fields::Fr> c = try_output_cmu(cmu);
  if (!c) return std::nullopt;
  const std::optional<jubjub::PrimeOrderPoint> e = try_output_epk(epk);
  if (!e) return std::nullopt;
  return Converted{*c, *e};
}

template <class T>
std::size_t capacity_bytes(const std::vector<T>& v) {
  return v.capacity() * sizeof(T);
}

std::uint32_t count_of(std::size_t n) {
  ensure(n < std::numeric_limits<std::uint32_t>::max(), "a block holds fewer than 2^32 - 1 of each part");
  return static_cast<std::uint32_t>(n);
}

// At least as many of each part as a Preparer keeps, counted by lengths
// alone, so that its vectors are reserved once: grown by doubling, they
// would hold up to twice what they keep, and three times while they move.
class UpperCounts final : public TxVisitor {
 public:
  void spend(util::ByteSpan nf) override { tx_spends_ += nf.size() == 32; }
  void output(const OutputFields& o) override { tx_readable_ += o.cmu.size() >= 32 && o.epk.size() >= 32; }
  void end_tx(const TxFields& fields) override {
    if (tx_spends_ != 0 || tx_readable_ != 0) {
      ++txs;
      txids += fields.hash.size() == 32;
    }
    spends += tx_spends_;
    readable += tx_readable_;
    tx_spends_ = tx_readable_ = 0;
  }

  std::size_t txs = 0, txids = 0, spends = 0, readable = 0;

 private:
  std::size_t tx_spends_ = 0, tx_readable_ = 0;
};

// The most readable outputs a Preparer holds before trial-decrypting them,
// and the most trials it passes in one call: what a block's decryption holds
// stays bounded however many outputs the block lists.
constexpr std::size_t kHeldOutputs = 32;
constexpr std::size_t kTrialsPerCall = 64;

// Fills a PreparedBlock with what the scan can use of each transaction as
// the decoder reads it. Readable outputs are held until enough have come to
// trial-decrypt them side by side under every account (finish() takes the
// rest); their notes are credited in output order, each to the first account
// that decrypts it.
class Preparer final : public TxVisitor {
 public:
  Preparer(PreparedBlock& out, std::span<const fields::Fs> ivks)
      : out_(out),
        keys_(ivks.begin(), ivks.end()),
        held_limit_(keys_.empty() ? 0 : std::clamp<std::size_t>(kTrialsPerCall / keys_.size(), 1, kHeldOutputs)) {
    held_.reserve(held_limit_);
  }

  void spend(util::ByteSpan nf) override {
    if (nf.size() == 32) {
      PreparedSpend& s = out_.spends.emplace_back();
      s.index = count_of(spends_);
      std::copy(nf.begin(), nf.end(), s.nf.begin());
    }
    ++spends_;
  }

  void output(const OutputFields& o) override {
    const std::size_t index = outputs_++;
    if (out_.failure) return;  // the scan stops at the failure
    const std::optional<Converted> c = convert(o.cmu, o.epk);
    if (!c) return;
    out_.readable.push_back(ReadableOutput{notes::Node::from_fr(c->cmu), count_of(index)});
    if (keys_.empty()) return;
    // A ciphertext too short to decrypt fails at its own output, after the
    // outputs before it: those are decrypted first, then it alone.
    const bool too_short = o.ciphertext.size() < notes::kCompactNoteBytes;
    if (too_short) decrypt_held();
    if (out_.failure) return;
    // The encoding of epk is the same for every account: computed once.
    held_.push_back(HeldOutput{out_.readable.size() - 1, c->cmu, c->epk, c->epk.to_bytes(), o.ciphertext});
    if (too_short || held_.size() == held_limit_) decrypt_held();
  }

  void end_tx(const TxFields& fields) override {
    const std::size_t spends_begin = out_.txs.empty() ? 0 : out_.txs.back().spends_end;
    const std::size_t readable_begin = out_.txs.empty() ? 0 : out_.txs.back().readable_end;
    if (out_.spends.size() != spends_begin || out_.readable.size() != readable_begin) {
      PreparedTx& tx = out_.txs.emplace_back();
      tx.index = fields.index;
      if (fields.hash.size() == 32) {
        tx.txid = count_of(out_.txids.size());
        std::copy(fields.hash.begin(), fields.hash.end(), out_.txids.emplace_back().begin());
      }
      tx.num_spends = count_of(spends_);
      tx.num_outputs = count_of(outputs_);
      tx.spends_end = count_of(out_.spends.size());
      tx.readable_end = count_of(out_.readable.size());
    }
    spends_ = 0;
    outputs_ = 0;
  }

  // Decrypts the outputs still held; called once the block is read.
  void finish() {
    if (!out_.failure) decrypt_held();
  }

 private:
  struct HeldOutput {
    std::size_t readable;  // position in out_.readable
    fields::Fr cmu;
    jubjub::PrimeOrderPoint epk;
    std::array<std::uint8_t, 32> epk_bytes;
    util::ByteSpan ciphertext;
  };

  // Trial-decrypts the held outputs under every account, output by output
  // and in account order, and appends what they found. What the decryption
  // throws becomes the block's failure at the first held output: nothing of
  // the held outputs is kept, and the scan stops there.
  void decrypt_held() {
    if (held_.empty()) return;
    try {
      std::vector<std::optional<FoundOutput>> found(held_.size());
      std::vector<notes::CompactTrial> trials;
      std::vector<std::optional<notes::DecryptedNote>> notes;
      trials.reserve(std::min(kTrialsPerCall, held_.size() * keys_.size()));
      // Trial t is output t / accounts under account t % accounts.
      const std::size_t total = held_.size() * keys_.size();
      for (std::size_t begin = 0; begin < total; begin += kTrialsPerCall) {
        const std::size_t end = std::min(total, begin + kTrialsPerCall);
        trials.clear();
        for (std::size_t t = begin; t < end; ++t) {
          const HeldOutput& h = held_[t / keys_.size()];
          trials.push_back(notes::CompactTrial{&keys_[t % keys_.size()], &h.epk, &h.epk_bytes, h.cmu, h.ciphertext});
        }
        notes.assign(trials.size(), std::nullopt);
        notes::try_compact_note_decryptions(trials, notes);
        for (std::size_t t = begin; t < end; ++t) {
          std::optional<notes::DecryptedNote>& note = notes[t - begin];
          std::optional<FoundOutput>& credited = found[t / keys_.size()];
          if (!note || credited) continue;
          const HeldOutput& h = held_[t / keys_.size()];
          credited = FoundOutput{h.readable, h.cmu, h.epk, static_cast<std::uint32_t>(t % keys_.size()),
                                 note->note, note->address};
        }
      }
      for (std::optional<FoundOutput>& f : found) {
        if (f) out_.found.push_back(std::move(*f));
      }
    } catch (...) {
      out_.failure = std::current_exception();
      out_.failure_at = held_.front().readable;
    }
    held_.clear();
  }

  PreparedBlock& out_;
  std::vector<notes::TrialKey> keys_;
  std::size_t held_limit_;
  std::vector<HeldOutput> held_;
  std::size_t spends_ = 0;   // of the transaction being read
  std::size_t outputs_ = 0;  // of the transaction being read
};

}  // namespace

std::size_t PreparedBlock::bytes() const {
  return hash.capacity() + prevHash.capacity() + capacity_bytes(txs) + capacity_bytes(txids) +
         capacity_bytes(spends) + capacity_bytes(readable) + capacity_bytes(found) + capacity_bytes(tree_hashes);
}

std::vector<notes::Node> readable_leaves(const PreparedBlock& block) {
  std::vector<notes::Node> out;
  out.reserve(block.readable.size());
  for (const ReadableOutput& o : block.readable) out.push_back(o.node);
  return out;
}

PreparedBlock prepare_block(util::ByteSpan data, std::span<const fields::Fs> ivks) {
  PreparedBlock out;
  // A first pass, which converts nothing, throws any decode error.
  UpperCounts counts;
  visit_compact_block(data, counts);
  out.txs.reserve(counts.txs);
  out.txids.reserve(counts.txids);
  out.spends.reserve(counts.spends);
  out.readable.reserve(counts.readable);
  Preparer preparer(out, ivks);
  const BlockFields fields = visit_compact_block(data, preparer);
  preparer.finish();
  out.time = fields.time;
  out.hash.assign(fields.hash.begin(), fields.hash.end());
  out.prevHash.assign(fields.prevHash.begin(), fields.prevHash.end());
  return out;
}

PreparedBlock prepare_block(const CompactBlock& block, std::span<const fields::Fs> ivks) {
  PreparedBlock out;
  Preparer preparer(out, ivks);
  for (const CompactTx& tx : block.vtx) {
    for (const CompactSpend& s : tx.spends) preparer.spend(s.nf);
    for (const CompactOutput& o : tx.outputs) preparer.output(OutputFields{o.cmu, o.epk, o.ciphertext});
    preparer.end_tx(TxFields{tx.index, tx.hash, tx.fee});
  }
  preparer.finish();
  out.time = block.time;
  out.hash = block.hash;
  out.prevHash = block.prevHash;
  return out;
}

std::optional<notes::Node> readable_leaf(const CompactOutput& output) {
  const std::optional<Converted> c = convert(output.cmu, output.epk);
  if (!c) return std::nullopt;
  return notes::Node::from_fr(c->cmu);
}

}  // namespace kvolt::compact
