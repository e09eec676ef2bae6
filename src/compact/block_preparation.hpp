// The part of scanning a block that depends on nothing but the block and the
// accounts' incoming viewing keys: converting each output's cmu and epk and
// trial-decrypting it. It can run for many blocks at once, ahead of the
// sequential part (spends, tree, witnesses), which takes its results.
#pragma once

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

// What the sequential scan needs of one output.
struct PreparedOutput {
  // False when cmu or epk does not convert: the scan skips the output.
  bool readable = false;
  fields::Fr cmu;
  jubjub::PrimeOrderPoint epk;
  notes::Node node;  // the tree leaf of cmu
  // The first account, in account order, whose ivk decrypts the output.
  std::optional<std::uint32_t> account;
  notes::Note note;
  keys::PaymentAddress to;
  // What trial decryption threw (a ciphertext shorter than 52 bytes); the
  // scan rethrows it when it reaches this output, after the output's
  // appends, so a block fails exactly where a one-pass scan fails.
  std::exception_ptr failure;
};

// outputs[t][o] belongs to output o of transaction t of the block.
using PreparedOutputs = std::vector<std::vector<PreparedOutput>>;

// A decoded block with its prepared outputs and tree hashes computed ahead
// for the scan's CombineMemo (each value = combine(level, left, right); which
// ones, if any, only changes how much the scan hashes itself).
struct PreparedBlock {
  CompactBlock block;
  PreparedOutputs outputs;
  std::vector<notes::CombineEntry> tree_hashes;
};

// The tree leaves of the readable outputs, in block order.
std::vector<notes::Node> readable_leaves(const PreparedOutputs& outputs);

// prepare_outputs converts and trial-decrypts every output of block with
// ivks (position i is account i), stopping at the first account that
// decrypts. Readable outputs are decrypted only when ivks is not empty.
// Pure: safe to run for different blocks on different threads. Does not
// throw for anything an output holds; the failures it keeps are listed above.
PreparedOutputs prepare_outputs(const CompactBlock& block, std::span<const fields::Fs> ivks);

// decode_compact_block followed by prepare_outputs. Throws the decoder's
// CompactDecodeError.
PreparedBlock prepare_block(util::ByteSpan data, std::span<const fields::Fs> ivks);

}  // namespace kvolt::compact
