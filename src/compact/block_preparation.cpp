#include "compact/block_preparation.hpp"

#include <algorithm>
#include <limits>
#include <variant>

#include "compact/conversions.hpp"
#include "jubjub/batch.hpp"
#include "notes/note_encryption.hpp"
#include "util/error.hpp"

namespace kvolt::compact {
namespace {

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

// The most readable outputs held before they are trial-decrypted, and the
// most trials passed in one call: what decryption holds stays bounded however
// many outputs the blocks list.
constexpr std::size_t kHeldOutputs = 32;
constexpr std::size_t kTrialsPerCall = 64;
// The most outputs whose epk waits for its subgroup check, and the most
// outputs and transaction ends waiting in all (the ends wait behind the
// outputs before them, whose readability they record).
constexpr std::size_t kPendingChecks = 32;
constexpr std::size_t kPendingEvents = 64;

// Fills the PreparedBlocks of one or more consecutive blocks with what the
// scan can use of each transaction as the decoder reads it. An output whose
// cmu converts and whose epk decodes waits, with the transaction ends after
// it, until enough have come to check their epks' order side by side; then
// they are replayed in order: the readable ones are kept, and held until
// enough have come to trial-decrypt them side by side under every account.
// Both waits span blocks, so that blocks of a few outputs fill the lanes
// together; each block still gets exactly what it gets alone: its readable
// outputs, its notes in output order (each credited to the first account
// that decrypts it) and its failure at its own output.
class Preparer final : public TxVisitor {
 public:
  explicit Preparer(std::span<const fields::Fs> ivks)
      : keys_(ivks.begin(), ivks.end()),
        held_limit_(keys_.empty() ? 0 : std::clamp<std::size_t>(kTrialsPerCall / keys_.size(), 1, kHeldOutputs)) {
    held_.reserve(held_limit_);
  }

  // The next block's transactions fill out, which outlives finish().
  void begin_block(PreparedBlock& out) {
    out_ = &out;
    spends_ = 0;
    outputs_ = 0;
  }

  void spend(util::ByteSpan nf) override {
    if (nf.size() == 32) {
      PreparedSpend& s = out_->spends.emplace_back();
      s.index = count_of(spends_);
      std::copy(nf.begin(), nf.end(), s.nf.begin());
    }
    ++spends_;
  }

  void output(const OutputFields& o) override {
    const std::size_t index = outputs_++;
    if (out_->failure) return;  // the scan stops at the failure
    const std::optional<fields::Fr> cmu = try_output_cmu(o.cmu);
    if (!cmu) return;
    const std::optional<jubjub::EdwardsPoint> epk = try_output_epk_point(o.epk);
    if (!epk) return;
    events_.emplace_back(Candidate{out_, *cmu, *epk, o.ciphertext, count_of(index)});
    if (++pending_checks_ == kPendingChecks || events_.size() == kPendingEvents) resolve();
  }

  void end_tx(const TxFields& fields) override {
    const TxEnd end{out_, fields.index, fields.hash, count_of(spends_), count_of(outputs_),
                    count_of(out_->spends.size())};
    spends_ = 0;
    outputs_ = 0;
    if (events_.empty()) return record(end);
    events_.emplace_back(end);
    if (events_.size() == kPendingEvents) resolve();
  }

  // Completes every block begun: what waits is checked and replayed, what is
  // held decrypted.
  void finish() {
    resolve();
    decrypt_held();
  }

 private:
  // An output whose cmu converts and whose epk decodes, of unknown order.
  struct Candidate {
    PreparedBlock* block;
    fields::Fr cmu;
    jubjub::EdwardsPoint epk;
    util::ByteSpan ciphertext;
    std::uint32_t index;  // position in its transaction's outputs
  };
  // A transaction read whole; spends_end counts its block's kept spends.
  struct TxEnd {
    PreparedBlock* block;
    std::uint64_t index;
    util::ByteSpan hash;
    std::uint32_t num_spends, num_outputs, spends_end;
  };
  struct HeldOutput {
    PreparedBlock* block;
    std::size_t readable;  // position in block->readable
    fields::Fr cmu;
    jubjub::PrimeOrderPoint epk;
    std::array<std::uint8_t, 32> epk_bytes;
    util::ByteSpan ciphertext;
  };

  // Records a transaction with at least one kept spend or readable output.
  static void record(const TxEnd& end) {
    PreparedBlock& b = *end.block;
    const std::size_t spends_begin = b.txs.empty() ? 0 : b.txs.back().spends_end;
    const std::size_t readable_begin = b.txs.empty() ? 0 : b.txs.back().readable_end;
    if (end.spends_end == spends_begin && b.readable.size() == readable_begin) return;
    PreparedTx& tx = b.txs.emplace_back();
    tx.index = end.index;
    if (end.hash.size() == 32) {
      tx.txid = count_of(b.txids.size());
      std::copy(end.hash.begin(), end.hash.end(), b.txids.emplace_back().begin());
    }
    tx.num_spends = end.num_spends;
    tx.num_outputs = end.num_outputs;
    tx.spends_end = end.spends_end;
    tx.readable_end = count_of(b.readable.size());
  }

  // Checks the order of every waiting epk at once, then replays the waiting
  // outputs and transaction ends in their order.
  void resolve() {
    if (events_.empty()) return;
    std::vector<jubjub::EdwardsPoint> points;
    points.reserve(pending_checks_);
    for (const auto& e : events_)
      if (const Candidate* c = std::get_if<Candidate>(&e)) points.push_back(c->epk);
    std::vector<std::optional<jubjub::PrimeOrderPoint>> checked(points.size());
    jubjub::batch::check_prime_order_vartime(points, checked);
    // The encodings of the epks that passed (one inversion for all); the
    // same for every account, so computed once.
    std::vector<jubjub::PrimeOrderPoint> passed;
    for (const auto& p : checked)
      if (p) passed.push_back(*p);
    std::vector<jubjub::EdwardsAffine> affine(passed.size());
    jubjub::batch::to_affine(passed, affine);

    std::size_t c = 0, a = 0;
    for (const auto& e : events_) {
      if (const TxEnd* end = std::get_if<TxEnd>(&e)) {
        record(*end);
        continue;
      }
      const Candidate& candidate = std::get<Candidate>(e);
      const std::optional<jubjub::PrimeOrderPoint>& epk = checked[c++];
      if (!epk) continue;
      const std::array<std::uint8_t, 32> epk_bytes = jubjub::encode(affine[a++]);
      PreparedBlock& b = *candidate.block;
      if (b.failure) continue;
      b.readable.push_back(ReadableOutput{notes::Node::from_fr(candidate.cmu), candidate.index});
      if (keys_.empty()) continue;
      hold(HeldOutput{&b, b.readable.size() - 1, candidate.cmu, *epk, epk_bytes, candidate.ciphertext});
    }
    events_.clear();
    pending_checks_ = 0;
  }

  void hold(const HeldOutput& h) {
    // A ciphertext too short to decrypt fails at its own output, after the
    // outputs before it: those are decrypted first, then it alone.
    const bool too_short = h.ciphertext.size() < notes::kCompactNoteBytes;
    if (too_short) decrypt_held();
    if (h.block->failure) return;
    held_.push_back(h);
    if (too_short || held_.size() == held_limit_) decrypt_held();
  }

  // Trial-decrypts the held outputs under every account and credits their
  // blocks with what they found. When that throws, each block's outputs are
  // tried again apart, so that a failure is only ever its own block's: it
  // becomes that block's failure at its first held output, and nothing of
  // its held outputs is kept.
  void decrypt_held() {
    if (held_.empty()) return;
    try {
      credit(held_, decrypt(held_));
    } catch (...) {
      for (std::size_t begin = 0, end = 0; begin < held_.size(); begin = end) {
        while (end < held_.size() && held_[end].block == held_[begin].block) ++end;
        const std::span<const HeldOutput> own = std::span(held_).subspan(begin, end - begin);
        try {
          credit(own, decrypt(own));
        } catch (...) {
          own.front().block->failure = std::current_exception();
          own.front().block->failure_at = own.front().readable;
        }
      }
    }
    held_.clear();
  }

  // For each output, what the first account in order that decrypts it finds.
  std::vector<std::optional<FoundOutput>> decrypt(std::span<const HeldOutput> outputs) const {
    std::vector<std::optional<FoundOutput>> found(outputs.size());
    std::vector<notes::CompactTrial> trials;
    std::vector<std::optional<notes::DecryptedNote>> notes;
    trials.reserve(std::min(kTrialsPerCall, outputs.size() * keys_.size()));
    // Trial t is output t / accounts under account t % accounts.
    const std::size_t total = outputs.size() * keys_.size();
    for (std::size_t begin = 0; begin < total; begin += kTrialsPerCall) {
      const std::size_t end = std::min(total, begin + kTrialsPerCall);
      trials.clear();
      for (std::size_t t = begin; t < end; ++t) {
        const HeldOutput& h = outputs[t / keys_.size()];
        trials.push_back(notes::CompactTrial{&keys_[t % keys_.size()], &h.epk, &h.epk_bytes, h.cmu, h.ciphertext});
      }
      notes.assign(trials.size(), std::nullopt);
      notes::try_compact_note_decryptions(trials, notes);
      for (std::size_t t = begin; t < end; ++t) {
        std::optional<notes::DecryptedNote>& note = notes[t - begin];
        std::optional<FoundOutput>& credited = found[t / keys_.size()];
        if (!note || credited) continue;
        const HeldOutput& h = outputs[t / keys_.size()];
        credited = FoundOutput{h.readable, h.cmu, h.epk, static_cast<std::uint32_t>(t % keys_.size()), note->note,
                               note->address};
      }
    }
    return found;
  }

  static void credit(std::span<const HeldOutput> outputs, std::vector<std::optional<FoundOutput>> found) {
    for (std::size_t i = 0; i < outputs.size(); ++i)
      if (found[i]) outputs[i].block->found.push_back(std::move(*found[i]));
  }

  std::vector<notes::TrialKey> keys_;
  std::size_t held_limit_;
  std::vector<std::variant<Candidate, TxEnd>> events_;
  std::size_t pending_checks_ = 0;
  std::vector<HeldOutput> held_;
  PreparedBlock* out_ = nullptr;
  std::size_t spends_ = 0;   // of the transaction being read
  std::size_t outputs_ = 0;  // of the transaction being read
};

// Decodes data into out through preparer (finish() completes it). Throws the
// decoder's CompactDecodeError before anything of the block is visited.
void visit_into(Preparer& preparer, util::ByteSpan data, PreparedBlock& out) {
  // A first pass, which converts nothing, throws any decode error.
  UpperCounts counts;
  visit_compact_block(data, counts);
  out.txs.reserve(counts.txs);
  out.txids.reserve(counts.txids);
  out.spends.reserve(counts.spends);
  out.readable.reserve(counts.readable);
  preparer.begin_block(out);
  const BlockFields fields = visit_compact_block(data, preparer);
  out.time = fields.time;
  out.hash.assign(fields.hash.begin(), fields.hash.end());
  out.prevHash.assign(fields.prevHash.begin(), fields.prevHash.end());
}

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
  Preparer preparer(ivks);
  visit_into(preparer, data, out);
  preparer.finish();
  return out;
}

std::vector<BlockPreparation> prepare_blocks(std::span<const util::ByteSpan> blocks, std::span<const fields::Fs> ivks) {
  std::vector<BlockPreparation> out(blocks.size());
  try {
    Preparer preparer(ivks);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      try {
        visit_into(preparer, blocks[i], out[i].block);
      } catch (const CompactDecodeError&) {
        out[i].error = std::current_exception();
      }
    }
    preparer.finish();
  } catch (...) {
    // Which block met it is not known: each is prepared again on its own.
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      out[i] = BlockPreparation{};
      try {
        out[i].block = prepare_block(blocks[i], ivks);
      } catch (...) {
        out[i].error = std::current_exception();
      }
    }
  }
  return out;
}

PreparedBlock prepare_block(const CompactBlock& block, std::span<const fields::Fs> ivks) {
  PreparedBlock out;
  Preparer preparer(ivks);
  preparer.begin_block(out);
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
  const std::optional<fields::Fr> cmu = try_output_cmu(output.cmu);
  if (!cmu || !try_output_epk(output.epk)) return std::nullopt;
  return notes::Node::from_fr(*cmu);
}

}  // namespace kvolt::compact
