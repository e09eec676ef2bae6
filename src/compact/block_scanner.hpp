// The block scanner: one decoded compact block examined for every account of
// the wallet at once. It finds the spends of tracked notes, the outputs an
// account can decrypt, and brings the commitment tree and every witness the
// wallet holds up to the end of the block. Pure computation: no database.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "compact/block_preparation.hpp"
#include "compact/compact_formats.hpp"
#include "fields/fields.hpp"
#include "jubjub/edwards.hpp"
#include "keys/address.hpp"
#include "keys/extended_key.hpp"
#include "notes/commitment_tree.hpp"
#include "notes/incremental_witness.hpp"
#include "notes/note.hpp"
#include "util/bytes.hpp"

namespace kvolt::compact {

// The nullifier of one unspent received note and the account that owns it.
struct TrackedNullifier {
  util::Bytes nf;
  std::uint32_t account = 0;
};

// A spend whose nullifier matched a tracked one.
struct WalletShieldedSpend {
  std::size_t index = 0;  // position in the transaction's spends
  util::Bytes nf;         // the spend's nullifier bytes
  std::uint32_t account = 0;
};

// An output that an account decrypted.
struct WalletShieldedOutput {
  std::size_t index = 0;  // position in the transaction's outputs, skipped ones included
  fields::Fr cmu;
  jubjub::PrimeOrderPoint epk;
  std::uint32_t account = 0;
  notes::Note note;
  keys::PaymentAddress to;
  bool is_change = false;  // the same transaction spends a note of this account
};

struct WalletTx {
  std::array<std::uint8_t, 32> txid{};  // internal byte order, as carried
  std::uint64_t index = 0;              // position in the block
  std::size_t num_spends = 0;           // all spends of the compact transaction
  std::size_t num_outputs = 0;          // all outputs of the compact transaction
  std::vector<WalletShieldedSpend> shielded_spends;
  std::vector<WalletShieldedOutput> shielded_outputs;
};

// One relevant transaction with one new witness per WalletShieldedOutput, in
// the same order; each witnesses its output's commitment.
struct ScannedTx {
  WalletTx tx;
  std::vector<notes::IncrementalWitness> new_witnesses;
};

// scan_block examines block for the accounts whose extended full viewing keys
// are extfvks (position i is account i; each ivk is derived once per call).
//
// Requires: nullifiers are the tracked nullifiers at the start of the block
// (they are only read: a note found in this block is not recognised as spent
// in it); tree and existing_witnesses are as of the end of the previous block.
//
// Guarantees: returns, in block order, every transaction with at least one
// matched spend or decrypted output. Every output whose cmu is canonical and
// whose epk is a prime-order point is appended, in order, to every existing
// witness, to the new witnesses of earlier outputs of this block, and to the
// tree; so afterwards the tree and every witness have the same root. Other
// outputs are skipped entirely. A spend matches the first tracked entry with
// equal bytes; an output goes to the first account whose ivk decrypts it.
//
// Internal failures: a ciphertext shorter than 52 bytes (when an account
// exists), a relevant transaction whose hash is not 32 bytes, appending to a
// full tree or witness.
std::vector<ScannedTx> scan_block(const CompactBlock& block,
                                  std::span<const keys::ExtendedFullViewingKey> extfvks,
                                  std::span<const TrackedNullifier> nullifiers,
                                  notes::CommitmentTree& tree,
                                  std::span<notes::IncrementalWitness> existing_witnesses);

// The sequential part of scan_block, given prepared = prepare_block(block,
// ivks of the same accounts). Hashes through memo (may be null). Same
// requirements, result and failures as scan_block; a failure kept in the
// prepared block is rethrown when the scan reaches its output.
std::vector<ScannedTx> scan_prepared_block(const PreparedBlock& prepared,
                                           std::span<const TrackedNullifier> nullifiers,
                                           notes::CommitmentTree& tree,
                                           std::span<notes::IncrementalWitness> existing_witnesses,
                                           notes::CombineMemo* memo);

}  // namespace kvolt::compact
