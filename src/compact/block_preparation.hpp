// The part of scanning a block that depends on nothing but the block and the
// accounts' incoming viewing keys: decoding it, converting each output's cmu
// and epk and trial-decrypting it. It can run for many blocks at once, ahead
// of the sequential part (spends, tree, witnesses), which takes its results.
//
// A prepared block keeps only what the sequential part can use, so that its
// memory stays proportional to what its outputs and spends can mean to the
// wallet rather than to how many the encoding lists: an output whose cmu or
// epk does not convert is only counted (the scan skips it), a readable one is
// its tree leaf, and only those an account decrypts keep their note. A spend
// whose nullifier is not 32 bytes is dropped (it can never be one of the
// wallet's, which are 32-byte values), and so is a transaction left with
// neither a spend nor a readable output (it can never be relevant).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <vector>

#include "compact/compact_formats.hpp"
#include "fields/fields.hpp"
#include "jubjub/edwards.hpp"
#include "keys/address.hpp"
#include "notes/node.hpp"
#include "notes/note.hpp"

namespace kvolt::compact {

// A spend that may be the wallet's.
struct PreparedSpend {
  std::uint32_t index = 0;  // position in its transaction's spends
  std::array<std::uint8_t, 32> nf{};
};

// An output whose cmu and epk convert: the scan appends its leaf.
struct ReadableOutput {
  notes::Node node;         // the tree leaf of cmu
  std::uint32_t index = 0;  // position in its transaction's outputs, unreadable ones included
};

// A readable output that an account decrypted: the first, in account order.
struct FoundOutput {
  std::size_t readable = 0;  // its position in PreparedBlock::readable
  fields::Fr cmu;
  jubjub::PrimeOrderPoint epk;
  std::uint32_t account = 0;
  notes::Note note;
  keys::PaymentAddress to;
};

// A transaction with at least one kept spend or readable output. Its spends
// and readable outputs are the ranges of the block's lists that end at
// spends_end and readable_end (and start at the previous transaction's).
struct PreparedTx {
  static constexpr std::uint32_t kNoTxid = 0xFFFFFFFF;

  std::uint64_t index = 0;  // position in the block, as carried
  // The position of its carried hash in PreparedBlock::txids when that hash
  // is 32 bytes; otherwise kNoTxid: the transaction cannot be recorded,
  // which is an internal failure once it is relevant.
  std::uint32_t txid = kNoTxid;
  std::uint32_t num_spends = 0;   // all spends, kept or not
  std::uint32_t num_outputs = 0;  // all outputs, readable or not
  std::uint32_t spends_end = 0;
  std::uint32_t readable_end = 0;
};

// A decoded block as the scan uses it, and the tree hashes computed ahead
// for the scan's CombineMemo (each value = combine(level, left, right);
// which ones, if any, only changes how much the scan hashes itself).
struct PreparedBlock {
  std::uint32_t time = 0;
  util::Bytes hash;      // empty when the cache's writer did not know it
  util::Bytes prevHash;  // empty when unknown
  std::vector<PreparedTx> txs;
  std::vector<std::array<std::uint8_t, 32>> txids;
  std::vector<PreparedSpend> spends;
  std::vector<ReadableOutput> readable;  // in block order
  std::vector<FoundOutput> found;        // in block order
  // What trial decryption threw (a ciphertext shorter than 52 bytes) at
  // readable output failure_at; the scan rethrows it when it reaches that
  // output, after its appends, so a block fails exactly where a one-pass scan
  // fails. Outputs after it are not decrypted: the scan never gets there.
  std::exception_ptr failure;
  std::size_t failure_at = 0;
  std::vector<notes::CombineEntry> tree_hashes;

  // The memory the block holds (its vectors' capacities, not counting the
  // object itself): what a read-ahead bounds.
  std::size_t bytes() const;
};

// The tree leaves of the readable outputs, in block order.
std::vector<notes::Node> readable_leaves(const PreparedBlock& block);

// prepare_block decodes data and prepares its outputs with ivks (position i
// is account i), stopping at the first account that decrypts; readable
// outputs are decrypted only when ivks is not empty. Pure: safe to run for
// different blocks on different threads. Throws the decoder's
// CompactDecodeError; nothing an output holds makes it throw.
PreparedBlock prepare_block(util::ByteSpan data, std::span<const fields::Fs> ivks);

// The same for a block already decoded.
PreparedBlock prepare_block(const CompactBlock& block, std::span<const fields::Fs> ivks);

// One block of prepare_blocks: what prepare_block gives for it, or what it
// throws (its decode error).
struct BlockPreparation {
  PreparedBlock block;
  std::exception_ptr error;
};

// prepare_block for consecutive blocks at once: out[i] is what prepare_block
// gives or throws for blocks[i] alone, but the epk checks and the trial
// decryptions of blocks too small to fill the vector lanes run side by side
// with those of the blocks around them. Throws nothing a block holds: a
// failure is only ever the block's own.
std::vector<BlockPreparation> prepare_blocks(std::span<const util::ByteSpan> blocks,
                                             std::span<const fields::Fs> ivks);

// The tree leaf of an output the scan reads (cmu and epk convert), or
// nothing for one it skips.
std::optional<notes::Node> readable_leaf(const CompactOutput& output);

}  // namespace kvolt::compact
