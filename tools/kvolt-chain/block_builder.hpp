// Making compact blocks for the test network without a network: outputs that
// pay given addresses (real notes, real note encryption), decoys to fresh
// random addresses, deliberately malformed outputs, and spends of given
// nullifiers; and the block's effect on the commitment tree as a wallet sees
// it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "compact/compact_formats.hpp"
#include "keys/address.hpp"
#include "notes/commitment_tree.hpp"
#include "notes/memo.hpp"
#include "notes/note.hpp"
#include "primitives/random.hpp"
#include "transaction/transaction_data.hpp"
#include "util/bytes.hpp"

namespace kvolt::chain {

// One output made for a block, with the note behind it.
struct MadeOutput {
  compact::CompactOutput output;
  notes::Note note;
  keys::PaymentAddress to;
  // False for the malformed kinds: a wallet cannot read their cmu or epk, so
  // they enter neither its tree nor its witnesses.
  bool readable = true;
  // The whole output as a transaction carries it (value commitment the
  // identity, proof zero bytes); absent for the malformed kinds, which no
  // transaction can hold.
  std::optional<transaction::OutputDescription> description;
};

// A payment address of a random diversifier (one with a g_d) and a random ivk.
keys::PaymentAddress random_address(primitives::RandomSource& rng);

// An output paying value with memo to `to`: random rcm and esk, the compact
// ciphertext being the first 52 bytes of the full note encryption.
MadeOutput make_payment(const keys::PaymentAddress& to, std::uint64_t value, const notes::Memo& memo,
                        primitives::RandomSource& rng);

// A payment of a random value to a fresh random address.
MadeOutput make_decoy(primitives::RandomSource& rng);

// A decoy whose epk bytes encode no curve point.
MadeOutput make_bad_epk(primitives::RandomSource& rng);

// A payment (to `to`, or to a fresh random address) whose cmu is written as
// cmu + r: the same residue, but not the canonical encoding.
MadeOutput make_bad_cmu(primitives::RandomSource& rng, const std::optional<keys::PaymentAddress>& to = {},
                        std::uint64_t value = 0);

// What one transaction of a block holds.
struct OutputPlan {
  enum class Kind { Payment, Decoy, BadEpk, BadCmu, Mined, Carried };
  Kind kind = Kind::Decoy;
  std::optional<keys::PaymentAddress> to;  // Payment (and optionally BadCmu)
  std::uint64_t value = 0;
  notes::Memo memo = notes::Memo::empty();
};

struct TxPlan {
  std::vector<util::Bytes> spends;  // nullifiers, in order
  std::vector<OutputPlan> outputs;  // in order
  // A raw transaction (as a wallet stores it) to mine instead: its txid,
  // nullifiers and outputs in compact form; spends and outputs above unused.
  std::optional<util::Bytes> raw;
  // A transaction of another block to mine again as it is (its index
  // becomes its position here); spends, outputs and raw above unused.
  std::optional<compact::CompactTx> carried;
};

// One output of a built block as the tool reports it.
struct OutputRecord {
  std::size_t tx = 0;      // position of the transaction in the block
  std::size_t index = 0;   // position of the output in the transaction
  OutputPlan::Kind kind = OutputPlan::Kind::Decoy;
  MadeOutput made;
  std::optional<std::uint64_t> position;  // leaf index in the readable tree
};

// A transaction of a block in full: what a light-wallet server hands a
// wallet that asks for it by txid.
struct FullTransaction {
  transaction::Hash256 txid{};  // internal byte order
  util::Bytes raw;
};

struct BuiltBlock {
  compact::CompactBlock block;
  notes::CommitmentTree tree;  // after the block: readable commitments only
  std::vector<OutputRecord> outputs;
  // Every transaction of the block that has a full form, in block order: the
  // tool's own (version 4, zero-byte proofs and signatures) and mined raw
  // ones as given. Transactions with a malformed output have none.
  std::vector<FullTransaction> full;
};

// build_block makes the block at `height` with `time` from plans (transaction
// i gets index i and a random 32-byte txid, or the id of its raw or carried
// transaction) and appends the readable outputs' commitments, in order, to a
// copy of tree_before. The block's hash is random; its prevHash is left
// empty for the caller. A raw transaction that does not parse throws its
// parser error.
BuiltBlock build_block(std::int32_t height, std::uint32_t time, const std::vector<TxPlan>& plans,
                       const notes::CommitmentTree& tree_before, primitives::RandomSource& rng);

// The proto3 encoding of block, made by the generated protobuf classes.
util::Bytes encode_block(const compact::CompactBlock& block);

}  // namespace kvolt::chain
