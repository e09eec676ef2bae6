// Byte serialisation of transaction data, with the consistency rules that
// make a transaction writable, and the reader of the same format.
#pragma once

#include "transaction/transaction_data.hpp"
#include "util/bytes.hpp"

namespace kvolt::transaction {

// Appends the serialisation of tx. Throws WalletError with one of the texts
// "Unknown transaction format", "Missing spend auth signature",
// "Missing JoinSplit pubkey", "Missing JoinSplit signature",
// "JoinSplit pubkey should not be present", "JoinSplit signature should not be
// present", "Missing binding signature", "Binding signature should not be
// present". On failure the writer holds a partial write, which callers discard.
void write(const TransactionData& tx, util::ByteWriter& out);

// Appends the pieces the signature hash shares with the full serialisation.
void write_outpoint(const OutPoint& p, util::ByteWriter& out);
void write_txout(const TxOut& o, util::ByteWriter& out);
void write_joinsplit(const JoinSplitDescription& js, std::size_t proof_size, util::ByteWriter& out);
// cv, anchor, nullifier, rk, zkproof (no signature): 320 bytes.
void write_spend_without_signature(const SpendDescription& s, util::ByteWriter& out);
// All 948 bytes of an output description.
void write_output(const OutputDescription& o, util::ByteWriter& out);

// Reads exactly what write() writes, for any format write() accepts. Throws
// WalletError: "failed to fill whole buffer" on short input, the point, field
// and compact-size readers' errors, "Unknown transaction format", and
// "trailing bytes after transaction" when input remains. The library itself
// never parses transactions; tools and tests check what it built.
TransactionData parse(util::ByteSpan bytes);

}  // namespace kvolt::transaction
