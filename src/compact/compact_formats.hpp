// The compact block messages (compact_formats.proto, package
// veltro.wallet.sdk.rpc) as plain values, and their decoder.
//
// The decoder follows proto3's wire rules with one deliberate strictness: a
// known field arriving with another wire type than its type requires is an
// error (a general protobuf runtime would keep it as an unknown field).
// Unknown fields, including groups, are skipped. Scalars and bytes keep the
// last value read; repeated messages append. Decoding never reads outside the
// input and loses nothing: it returns a whole message or throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/bytes.hpp"
#include "util/error.hpp"

namespace kvolt::compact {

struct CompactSpend {
  util::Bytes nf;  // field 1: the 32-byte nullifier
};

struct CompactOutput {
  util::Bytes cmu;         // field 1: 32-byte little-endian Fr encoding
  util::Bytes epk;         // field 2: 32-byte Jubjub point encoding
  util::Bytes ciphertext;  // field 3: first 52 bytes of the note ciphertext
};

struct CompactTx {
  std::uint64_t index = 0;  // field 1: position in the block
  util::Bytes hash;         // field 2: 32-byte txid, internal byte order
  std::uint32_t fee = 0;    // field 3
  std::vector<CompactSpend> spends;    // field 4
  std::vector<CompactOutput> outputs;  // field 5
};

struct CompactBlock {
  std::uint32_t protoVersion = 0;  // field 1
  std::uint64_t height = 0;        // field 2 (the cache row's height is authoritative)
  util::Bytes hash;                // field 3: empty when the cache's writer did not know it
  std::uint32_t time = 0;          // field 4: seconds since 1970-01-01 UTC
  util::Bytes header;              // field 5
  std::vector<CompactTx> vtx;      // field 6
  util::Bytes prevHash;            // field 7: the hash of the block below; empty when unknown
};

// Decoding failure; what() is "failed to decode protobuf message: " followed
// by one of the reasons below.
class CompactDecodeError : public WalletError {
 public:
  explicit CompactDecodeError(const std::string& reason);
};

// Reasons (the wire-type one is followed by " for field <Message>.<name> (<number>)").
inline constexpr const char* kTruncatedMessage = "truncated message";
inline constexpr const char* kMalformedVarint = "malformed varint";
inline constexpr const char* kInvalidTag = "invalid tag";
// A key varint whose value does not fit 32 bits. (A general protobuf runtime
// silently keeps the low 32 bits of such a key; no encoder produces one.)
inline constexpr const char* kTagOutOfRange = "tag out of range";
inline constexpr const char* kWrongWireType = "wrong wire type";
inline constexpr const char* kRecursionLimit = "recursion limit exceeded";

// Nesting limit of messages and groups, as a standard protobuf runtime's.
inline constexpr int kRecursionLimitDepth = 100;

// decode_compact_block reads fields until the input ends. An empty input is
// the default message (time 0, no transactions). Throws CompactDecodeError.
CompactBlock decode_compact_block(util::ByteSpan data);

// The same decoding without building the message: every byte field is a view
// into the input, and each transaction is handed to a visitor as it is read,
// so a caller keeps only what it needs of a block (whose decoded form as a
// CompactBlock can be tens of times larger than its encoding).
struct OutputFields {
  util::ByteSpan cmu;
  util::ByteSpan epk;
  util::ByteSpan ciphertext;
};

struct TxFields {
  std::uint64_t index = 0;
  util::ByteSpan hash;
  std::uint32_t fee = 0;
};

struct BlockFields {
  std::uint32_t protoVersion = 0;
  std::uint64_t height = 0;
  util::ByteSpan hash;
  std::uint32_t time = 0;
  util::ByteSpan header;
  util::ByteSpan prevHash;
};

// Called, for each transaction in order, with its spends and outputs in
// their order (spends and outputs in the order they are encoded), then with
// its scalar fields once the transaction is read whole.
class TxVisitor {
 public:
  virtual void spend(util::ByteSpan nf) = 0;
  virtual void output(const OutputFields& output) = 0;
  virtual void end_tx(const TxFields& tx) = 0;

 protected:
  ~TxVisitor() = default;
};

// Decodes data as decode_compact_block does (the same errors, thrown as they
// are met, possibly after some transactions were visited) and returns the
// block's own fields, which are views into data.
BlockFields visit_compact_block(util::ByteSpan data, TxVisitor& visitor);

// visit_compact_block keeping nothing of the transactions.
BlockFields decode_block_fields(util::ByteSpan data);

}  // namespace kvolt::compact
