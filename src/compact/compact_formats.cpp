/*
 * Decodes the protobuf bytes of a compact block in one forward pass. visit_compact_block reads the
 * block's fields and passes each transaction body to decode_tx, which reports spends and outputs
 * to a TxVisitor as they are met and the scalar fields last. Each nested message gets its own
 * WireReader over just its bytes, and a depth count is passed down to bound recursion. Byte fields
 * stay views into the input until TxBuilder or decode_compact_block copies them, so the input must
 * outlive any BlockFields or visitor argument in use.
 */
#include "compact/compact_formats.hpp"

#include <string>
#include <utility>

namespace kvolt::compact {
namespace {

// Wire types of the protobuf encoding.
enum WireType : std::uint32_t {
  kVarint = 0,
  kFixed64 = 1,
  kLengthDelimited = 2,
  kStartGroup = 3,
  kEndGroup = 4,
  kFixed32 = 5,
};

[[noreturn]] void fail(const std::string& reason) { throw CompactDecodeError(reason); }

struct Key {
  std::uint32_t field;
  std::uint32_t wire;
};

// A cursor over one message body; never reads past its end.
class WireReader {
 public:
  // Holds a view, not a copy: the bytes must outlive the reader and the spans it hands out.
  explicit WireReader(util::ByteSpan data) : data_(data) {}

  bool done() const { return pos_ == data_.size(); }

  // Base-128 varint, at most 10 bytes; bits beyond 64 are dropped.
  std::uint64_t varint() {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < 10; ++i) {
      if (pos_ == data_.size()) fail(kTruncatedMessage);
      const std::uint8_t byte = data_[pos_++];
      // Groups of seven bits arrive lowest first: bytes AC 02 give 0x2C + (2 << 7) = 44 + 256 =
      // 300.
      value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);  // the 10th byte's high bits drop out
      if ((byte & 0x80) == 0) return value;
    }
    // Reached when the tenth byte still has its continuation bit set.
    fail(kMalformedVarint);
  }

  // A key: field number (1 .. 2^29 - 1) and a wire type in 0..5.
  Key key() {
    const std::uint64_t k = varint();
    const std::uint64_t field = k >> 3;
    const std::uint32_t wire = static_cast<std::uint32_t>(k & 7);
    // Tested on the full 64-bit value, before field is narrowed in the return; it also limits
    // field to 2^29 - 1. A key byte 0x0A passes and splits into field 1, wire type 2.
    if (k > 0xFFFFFFFFull) fail(kTagOutOfRange);
    if (field == 0 || wire > kFixed32) fail(kInvalidTag);
    return {static_cast<std::uint32_t>(field), wire};
  }

  util::ByteSpan take(std::uint64_t n) {
    // Compares with the bytes left rather than computing pos_ + n, which could wrap for a huge n
    // taken from the input. pos_ never exceeds the size, so the subtraction cannot wrap.
    if (n > data_.size() - pos_) fail(kTruncatedMessage);
    const util::ByteSpan out = data_.subspan(pos_, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return out;
  }

  util::ByteSpan length_delimited() { return take(varint()); }

  // Skips the value of an unknown field whose key was just read. A group is
  // skipped up to its matching end key; depth counts enclosing messages and
  // groups.
  void skip(const Key& k, int depth) {
    switch (k.wire) {
      case kVarint:
        varint();
        return;
      case kFixed64:
        take(8);
        return;
      case kLengthDelimited:
        length_delimited();
        return;
      case kFixed32:
        take(4);
        return;
      case kStartGroup: {
        // A group opened at depth 99 is accepted as level 100; one opened at depth 100 fails. This
        // bounds the recursion below, whatever the input holds.
        if (depth + 1 > kRecursionLimitDepth) fail(kRecursionLimit);
        for (;;) {
          if (done()) fail(kTruncatedMessage);
          const Key inner = key();
          if (inner.wire == kEndGroup) {
            // Inner groups consume their own end keys in the recursive call, so an end key seen
            // here has to carry the number of the group being skipped.
            if (inner.field != k.field) fail(kInvalidTag);
            return;
          }
          skip(inner, depth + 1);
        }
      }
      default:  // an end key without its group
        fail(kInvalidTag);
    }
  }

 private:
  util::ByteSpan data_;
  std::size_t pos_ = 0;
};

// The wire type a known field's type requires; a mismatch names the field.
void expect_wire(const Key& k, std::uint32_t wire, const char* field_name) {
  // For example, a length-delimited fee gives "wrong wire type for field CompactTx.fee (3)".
  if (k.wire != wire) {
    fail(std::string(kWrongWireType) + " for field " + field_name + " (" + std::to_string(k.field) + ")");
  }
}

// Each decoder reads one message body at nesting depth `depth` (0 for the
// block). Unknown fields are skipped; byte fields are views into the input.
util::ByteSpan decode_spend(util::ByteSpan body, int depth) {
  // Stays empty when the field is absent; the length is not checked here, so callers can receive a
  // nullifier of any size.
  util::ByteSpan nf;
  WireReader r(body);
  while (!r.done()) {
    const Key k = r.key();
    if (k.field == 1) {
      expect_wire(k, kLengthDelimited, "CompactSpend.nf");
      nf = r.length_delimited();
    } else {
      r.skip(k, depth);
    }
  }
  return nf;
}

OutputFields decode_output(util::ByteSpan body, int depth) {
  OutputFields out;
  WireReader r(body);
  while (!r.done()) {
    const Key k = r.key();
    switch (k.field) {
      case 1:
        expect_wire(k, kLengthDelimited, "CompactOutput.cmu");
        out.cmu = r.length_delimited();
        break;
      case 2:
        expect_wire(k, kLengthDelimited, "CompactOutput.epk");
        out.epk = r.length_delimited();
        break;
      case 3:
        expect_wire(k, kLengthDelimited, "CompactOutput.ciphertext");
        out.ciphertext = r.length_delimited();
        break;
      default:
        r.skip(k, depth);
    }
  }
  return out;
}

// Depth for a message inside one at the given depth, checked before its body is decoded. The block
// is 0, a transaction 1, a spend or output 2, which leaves 98 levels for unknown groups inside a
// spend.
int nested(int depth) {
  if (depth + 1 > kRecursionLimitDepth) fail(kRecursionLimit);
  return depth + 1;
}

// Spends and outputs reach the visitor before the transaction's index and hash are known, because
// fields may come in any order. If decoding throws midway, end_tx is not called for that
// transaction.
void decode_tx(util::ByteSpan body, int depth, TxVisitor& visitor) {
  TxFields out;
  WireReader r(body);
  while (!r.done()) {
    const Key k = r.key();
    switch (k.field) {
      case 1:
        expect_wire(k, kVarint, "CompactTx.index");
        out.index = r.varint();
        break;
      case 2:
        expect_wire(k, kLengthDelimited, "CompactTx.hash");
        out.hash = r.length_delimited();
        break;
      case 3:
        expect_wire(k, kVarint, "CompactTx.fee");
        out.fee = static_cast<std::uint32_t>(r.varint());  // uint32 keeps the low 32 bits
        break;
      case 4:
        expect_wire(k, kLengthDelimited, "CompactTx.spends");
        visitor.spend(decode_spend(r.length_delimited(), nested(depth)));
        break;
      case 5:
        expect_wire(k, kLengthDelimited, "CompactTx.outputs");
        visitor.output(decode_output(r.length_delimited(), nested(depth)));
        break;
      default:
        r.skip(k, depth);
    }
  }
  visitor.end_tx(out);
}

util::Bytes bytes_of(util::ByteSpan s) { return util::Bytes(s.begin(), s.end()); }

// Builds the CompactBlock's transactions.
class TxBuilder final : public TxVisitor {
 public:
  explicit TxBuilder(std::vector<CompactTx>& vtx) : vtx_(vtx) {}

  // Gathers into tx_, which belongs to the transaction still being read until end_tx closes it.
  void spend(util::ByteSpan nf) override { tx_.spends.push_back(CompactSpend{bytes_of(nf)}); }
  void output(const OutputFields& o) override {
    tx_.outputs.push_back(CompactOutput{bytes_of(o.cmu), bytes_of(o.epk), bytes_of(o.ciphertext)});
  }
  void end_tx(const TxFields& fields) override {
    tx_.index = fields.index;
    tx_.hash = bytes_of(fields.hash);
    tx_.fee = fields.fee;
    // Moves the finished transaction out and leaves an empty one behind; otherwise the next
    // transaction's spends and outputs would be added to leftovers of this one.
    vtx_.push_back(std::exchange(tx_, CompactTx{}));
  }

 private:
  // Refers to the caller's vector, which must outlive the builder.
  std::vector<CompactTx>& vtx_;
  CompactTx tx_;
};

}  // namespace

CompactDecodeError::CompactDecodeError(const std::string& reason)
    : WalletError("failed to decode protobuf message: " + reason) {}

BlockFields visit_compact_block(util::ByteSpan data, TxVisitor& visitor) {
  BlockFields out;
  WireReader r(data);
  const int depth = 0;
  while (!r.done()) {
    const Key k = r.key();
    switch (k.field) {
      case 1:
        expect_wire(k, kVarint, "CompactBlock.protoVersion");
        out.protoVersion = static_cast<std::uint32_t>(r.varint());
        break;
      case 2:
        expect_wire(k, kVarint, "CompactBlock.height");
        out.height = r.varint();
        break;
      case 3:
        expect_wire(k, kLengthDelimited, "CompactBlock.hash");
        out.hash = r.length_delimited();
        break;
      case 4:
        expect_wire(k, kVarint, "CompactBlock.time");
        out.time = static_cast<std::uint32_t>(r.varint());
        break;
      case 5:
        expect_wire(k, kLengthDelimited, "CompactBlock.header");
        out.header = r.length_delimited();
        break;
      case 6:
        expect_wire(k, kLengthDelimited, "CompactBlock.vtx");
        // The body is cut to its declared length first, so a length inside the transaction that
        // overruns it is a truncated message even when the block has more bytes.
        decode_tx(r.length_delimited(), nested(depth), visitor);
        break;
      case 7:
        expect_wire(k, kLengthDelimited, "CompactBlock.prevHash");
        out.prevHash = r.length_delimited();
        break;
      default:
        r.skip(k, depth);
    }
  }
  return out;
}

// Transactions are still decoded in full and then dropped, so a malformed one makes this throw
// too.
BlockFields decode_block_fields(util::ByteSpan data) {
  class IgnoreTxs final : public TxVisitor {
   public:
    void spend(util::ByteSpan) override {}
    void output(const OutputFields&) override {}
    void end_tx(const TxFields&) override {}
  } ignore;
  return visit_compact_block(data, ignore);
}

CompactBlock decode_compact_block(util::ByteSpan data) {
  CompactBlock out;
  // The builder fills out.vtx during the visit, while the block's own fields come back as views
  // and are copied below. If the visit throws, the partly filled block is discarded.
  TxBuilder builder(out.vtx);
  const BlockFields fields = visit_compact_block(data, builder);
  out.protoVersion = fields.protoVersion;
  out.height = fields.height;
  out.hash = bytes_of(fields.hash);
  out.time = fields.time;
  out.header = bytes_of(fields.header);
  out.prevHash = bytes_of(fields.prevHash);
  return out;
}

}  // namespace kvolt::compact
