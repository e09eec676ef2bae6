// The hand-written compact block decoder against libprotobuf's encodings of
// the same schema, plus malformed encodings made by hand.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "compact/compact_formats.hpp"
#include "compact_formats.pb.h"
#include "support/test_support.hpp"
#include "support/seeded_random.hpp"

namespace kvolt::compact {
namespace {

namespace rpc = veltro::wallet::sdk::rpc;

// The string's own length is used, so zero bytes inside an encoding survive the conversion.
util::Bytes bytes_of(const std::string& s) { return util::Bytes(s.begin(), s.end()); }
// Taking ints lets the tests write byte values such as 0x96 without a cast; each one is narrowed
// to its low 8 bits.
util::Bytes bytes_of(std::initializer_list<int> v) {
  util::Bytes out;
  for (int b : v) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

// The length runs from 0 to max_len inclusive, so empty fields turn up as well as full ones.
std::string random_bytes(std::mt19937_64& rng, std::size_t max_len) {
  std::string s(rng() % (max_len + 1), '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// A block with every field exercised; sizes and values vary with the seed,
// including zero values that the encoder omits.
rpc::CompactBlock random_block(std::mt19937_64& rng) {
  // The argument is drawn before this lambda draws again, so each call uses up random numbers even
  // when the result is 0. About one value in three becomes 0.
  auto pick = [&](std::uint64_t v) { return rng() % 3 == 0 ? 0 : v; };
  rpc::CompactBlock b;
  b.set_protoversion(static_cast<std::uint32_t>(pick(rng())));
  b.set_height(pick(rng()));
  b.set_hash(random_bytes(rng, 32));
  b.set_time(static_cast<std::uint32_t>(pick(rng())));
  b.set_header(random_bytes(rng, 200));
  b.set_prevhash(random_bytes(rng, 32));
  const int txs = static_cast<int>(rng() % 4);
  for (int t = 0; t < txs; ++t) {
    rpc::CompactTx* tx = b.add_vtx();
    // The random shift varies the magnitude, and with it the length of the varint: a shift of 60
    // leaves at most 15, which takes one byte, while an unshifted value mostly needs nine or ten.
    tx->set_index(pick(rng() >> (rng() % 64)));
    tx->set_hash(random_bytes(rng, 32));
    tx->set_fee(static_cast<std::uint32_t>(pick(rng())));
    const int spends = static_cast<int>(rng() % 3);
    for (int s = 0; s < spends; ++s) tx->add_spends()->set_nf(random_bytes(rng, 32));
    const int outputs = static_cast<int>(rng() % 3);
    for (int o = 0; o < outputs; ++o) {
      rpc::CompactOutput* out = tx->add_outputs();
      // Up to 33 bytes, one more than the other 32-byte fields get, so the comparison also
      // requires the decoder to pass on an overlong cmu unchanged.
      out->set_cmu(random_bytes(rng, 33));
      out->set_epk(random_bytes(rng, 32));
      out->set_ciphertext(random_bytes(rng, 52));
    }
  }
  return b;
}

// Field-by-field comparison with the library's parse.
void expect_same(const CompactBlock& got, const rpc::CompactBlock& want) {
  EXPECT_EQ(got.protoVersion, want.protoversion());
  EXPECT_EQ(got.height, want.height());
  EXPECT_EQ(got.hash, bytes_of(want.hash()));
  EXPECT_EQ(got.time, want.time());
  EXPECT_EQ(got.header, bytes_of(want.header()));
  EXPECT_EQ(got.prevHash, bytes_of(want.prevhash()));
  // ASSERT rather than EXPECT, because the loop indexes got.vtx by the library's count. A mismatch
  // returns from this helper only; the calling test carries on.
  ASSERT_EQ(got.vtx.size(), static_cast<std::size_t>(want.vtx_size()));
  for (int t = 0; t < want.vtx_size(); ++t) {
    const CompactTx& tx = got.vtx[t];
    const rpc::CompactTx& wtx = want.vtx(t);
    EXPECT_EQ(tx.index, wtx.index());
    EXPECT_EQ(tx.hash, bytes_of(wtx.hash()));
    EXPECT_EQ(tx.fee, wtx.fee());
    // As with vtx, the sizes must match before indexing; a mismatch here also skips the remaining
    // transactions.
    ASSERT_EQ(tx.spends.size(), static_cast<std::size_t>(wtx.spends_size()));
    for (int s = 0; s < wtx.spends_size(); ++s) EXPECT_EQ(tx.spends[s].nf, bytes_of(wtx.spends(s).nf()));
    ASSERT_EQ(tx.outputs.size(), static_cast<std::size_t>(wtx.outputs_size()));
    for (int o = 0; o < wtx.outputs_size(); ++o) {
      EXPECT_EQ(tx.outputs[o].cmu, bytes_of(wtx.outputs(o).cmu()));
      EXPECT_EQ(tx.outputs[o].epk, bytes_of(wtx.outputs(o).epk()));
      EXPECT_EQ(tx.outputs[o].ciphertext, bytes_of(wtx.outputs(o).ciphertext()));
    }
  }
}

// Turns the outcome into a string, so one equality check covers both the failure and its exact
// message. Only CompactDecodeError is caught; another exception type would escape and fail the
// test.
std::string decode_error(const util::Bytes& data) {
  try {
    decode_compact_block(data);
  } catch (const CompactDecodeError& e) {
    return e.what();
  }
  // This marker stands for success. A malformed case that decodes by mistake therefore shows up as
  // a readable mismatch.
  return "<decoded>";
}

TEST(CompactFormats, EmptyInputIsTheDefaultBlock) {
  const CompactBlock b = decode_compact_block({});
  EXPECT_EQ(b.time, 0u);
  EXPECT_TRUE(b.vtx.empty());
  EXPECT_TRUE(b.hash.empty());
}

TEST(CompactFormats, DecodesLibraryEncodings) {
  std::mt19937_64 rng = kvolt::test::seeded_engine(1);
  for (std::size_t i = 0; i < test::iterations() * 4; ++i) {
    SCOPED_TRACE(i);
    const rpc::CompactBlock want = random_block(rng);
    expect_same(decode_compact_block(bytes_of(want.SerializeAsString())), want);
  }
}

TEST(CompactFormats, ConcatenationMergesLikeTheLibrary) {
  // a || b: scalars and bytes take b's value where b carries one, repeated
  // fields append.
  std::mt19937_64 rng = kvolt::test::seeded_engine(2);
  for (std::size_t i = 0; i < test::iterations(); ++i) {
    // C++ does not fix which random_block call runs first, so which block comes first in the bytes
    // may vary by compiler. The check is unaffected, since both decoders read the same joined
    // string. If the first block has time 5 and the second has time 0, the second omits the field
    // and 5 stays.
    const std::string joined = random_block(rng).SerializeAsString() + random_block(rng).SerializeAsString();
    rpc::CompactBlock want;
    ASSERT_TRUE(want.ParseFromString(joined));
    expect_same(decode_compact_block(bytes_of(joined)), want);
  }
}

TEST(CompactFormats, UnknownFieldsAreSkipped) {
  rpc::CompactTx tx;
  tx.set_index(5);
  tx.set_hash(std::string(32, '\x11'));
  tx.add_outputs()->set_cmu(std::string(32, '\x22'));
  // Field 8 (unknown to both messages) with every wire type (a group holding
  // a varint), then field 9.
  const util::Bytes unknown = bytes_of({0x40, 0x96, 0x01,                          // 8: varint
                                        0x41, 1, 2, 3, 4, 5, 6, 7, 8,              // 8: fixed64
                                        0x42, 0x03, 0xAA, 0xBB, 0xCC,              // 8: bytes
                                        0x45, 1, 2, 3, 4,                          // 8: fixed32
                                        0x43, 0x08, 0x01, 0x43, 0x44, 0x44,        // 8: nested groups
                                        0x48, 0x00});                              // 9: varint
  std::string tx_bytes = tx.SerializeAsString();
  // Raw unknown fields can be appended because a message is just a sequence of key and value
  // pairs. A key is the field number times 8 plus the wire type: 0x40 is field 8 as varint, 0x43
  // opens a group of field 8 and 0x44 closes it.
  tx_bytes.append(unknown.begin(), unknown.end());
  std::string block_bytes = "\x20\x07";  // time = 7
  // 0x32 is 6 * 8 + 2: field 6, vtx, length-delimited.
  block_bytes += '\x32';
  // A single length byte is valid only up to 127. The known fields take 72 bytes and the unknown
  // ones 30, so this writes 102. If the transaction grew to 128 bytes or more, the length would
  // need a multi-byte varint.
  block_bytes += static_cast<char>(tx_bytes.size());
  block_bytes += tx_bytes;
  block_bytes.append(unknown.begin(), unknown.end());  // and at the block level

  rpc::CompactBlock want;
  ASSERT_TRUE(want.ParseFromString(block_bytes));  // the library accepts the same bytes
  const CompactBlock got = decode_compact_block(bytes_of(block_bytes));
  expect_same(got, want);
  EXPECT_EQ(got.time, 7u);
  EXPECT_EQ(got.vtx.at(0).index, 5u);
}

TEST(CompactFormats, MalformedEncodingsFail) {
  const std::string p = "failed to decode protobuf message: ";
  // The error holds the whole message, prefix included, so rewording a message in the decoder
  // means updating this table.
  struct Case {
    const char* name;
    util::Bytes data;
    std::string error;
  };
  // Keys can be read as field * 8 + wire type: 0x25 is field 4 with type 5, so time arrives as
  // fixed32. Nested cases wrap the bad field in valid lengths: 0x32 0x02 opens a two-byte
  // transaction, in which 0x10 is field 2 as a varint. The oversized tag 80 80 80 80 10 encodes
  // 0x10 << 28, which is 2^32, the first value that no longer fits 32 bits.
  std::vector<Case> cases = {
      {"protoVersion as bytes", bytes_of({0x0A, 0x00}), p + "wrong wire type for field CompactBlock.protoVersion (1)"},
      {"time as fixed32", bytes_of({0x25, 0, 0, 0, 0}), p + "wrong wire type for field CompactBlock.time (4)"},
      {"vtx as varint", bytes_of({0x30, 0x01}), p + "wrong wire type for field CompactBlock.vtx (6)"},
      {"tx hash as varint", bytes_of({0x32, 0x02, 0x10, 0x01}), p + "wrong wire type for field CompactTx.hash (2)"},
      {"spend nf as fixed64", bytes_of({0x32, 0x0B, 0x22, 0x09, 0x09, 1, 2, 3, 4, 5, 6, 7, 8}),
       p + "wrong wire type for field CompactSpend.nf (1)"},
      {"output epk as varint", bytes_of({0x32, 0x04, 0x2A, 0x02, 0x10, 0x00}),
       p + "wrong wire type for field CompactOutput.epk (2)"},
      {"vtx as group", bytes_of({0x33, 0x34}), p + "wrong wire type for field CompactBlock.vtx (6)"},
      {"prevHash as varint", bytes_of({0x38, 0x01}), p + "wrong wire type for field CompactBlock.prevHash (7)"},
      {"truncated key", bytes_of({0x80}), p + "truncated message"},
      {"truncated varint value", bytes_of({0x08, 0x80}), p + "truncated message"},
      {"length past the end", bytes_of({0x1A, 0x05, 0x01, 0x02}), p + "truncated message"},
      {"fixed64 past the end", bytes_of({0x41, 1, 2, 3}), p + "truncated message"},
      // The spend's length fits the block but not its transaction's body.
      {"length past a nested body", bytes_of({0x32, 0x03, 0x22, 0x02, 0x0A, 0x20, 0x00}), p + "truncated message"},
      {"unterminated group", bytes_of({0x43, 0x08, 0x01}), p + "truncated message"},
      {"11-byte varint", bytes_of({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}),
       p + "malformed varint"},
      {"field number 0", bytes_of({0x02, 0x00}), p + "invalid tag"},
      {"wire type 6", bytes_of({0x0E}), p + "invalid tag"},
      {"wire type 7", bytes_of({0x3F}), p + "invalid tag"},
      {"tag above 32 bits", bytes_of({0x80, 0x80, 0x80, 0x80, 0x10, 0x00}), p + "tag out of range"},
      {"end group without start", bytes_of({0x44}), p + "invalid tag"},
      {"end group of another field", bytes_of({0x43, 0x4C}), p + "invalid tag"},
  };
  // Groups nested past the recursion limit inside an unknown field.
  util::Bytes deep(kRecursionLimitDepth + 1, 0x43);
  // As many end tags as start tags, so the groups are balanced and depth is the only thing wrong
  // with them.
  deep.insert(deep.end(), kRecursionLimitDepth + 1, 0x44);
  cases.push_back({"groups past the recursion limit", deep, p + kRecursionLimit});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_error(c.data), c.error);
  }
  // The counterpart to the case above: 20 balanced levels must decode, so nesting in itself is not
  // an error.
  util::Bytes nested(20, 0x43);
  nested.insert(nested.end(), 20, 0x44);
  EXPECT_EQ(decode_error(nested), "<decoded>");
}

TEST(CompactFormats, ScalarsKeepTheLastValueAndUint32Truncates) {
  // time = 1, then time = 2^32 + 3 (a uint32 keeps the low 32 bits), then a
  // 10-byte varint for height.
  const CompactBlock b = decode_compact_block(bytes_of(
      {0x20, 0x01, 0x20, 0x83, 0x80, 0x80, 0x80, 0x10, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
       0x01}));
  // The second value is 83 80 80 80 10: the first byte gives 3 and the last adds 0x10 << 28 =
  // 2^32, of which the low 32 bits leave 3.
  EXPECT_EQ(b.time, 3u);
  // Nine 0xFF bytes supply 63 one bits and the final 0x01 sets bit 63, giving the largest 64-bit
  // value.
  EXPECT_EQ(b.height, ~std::uint64_t{0});
  rpc::CompactBlock want;
  // Just the two time entries, without height, go to the library, which confirms that it truncates
  // in the same way.
  ASSERT_TRUE(want.ParseFromString(std::string("\x20\x01\x20\x83\x80\x80\x80\x10", 8)));
  EXPECT_EQ(want.time(), 3u);
}

TEST(CompactFormats, TruncationsAndCorruptionsAgreeWithTheLibrary) {
  // Every prefix of an encoding, and random byte corruptions: whenever the
  // library rejects the bytes we do too, and whenever we accept them we read
  // what the library reads. We additionally reject known fields of the wrong
  // wire type, which the library keeps as unknown fields, and keys beyond 32
  // bits, which it truncates.
  std::mt19937_64 rng = kvolt::test::seeded_engine(3);
  // The check is deliberately one-sided. Accepting what the library rejects fails, and so does
  // reading different values; rejecting what the library accepts passes only for the two messages
  // named in the handler. When both reject, nothing is compared.
  auto check = [](const std::string& bytes) {
    rpc::CompactBlock want;
    const bool lib_ok = want.ParseFromString(bytes);
    try {
      const CompactBlock got = decode_compact_block(bytes_of(bytes));
      EXPECT_TRUE(lib_ok);
      // After a failed parse, want may be only partly filled, so comparing against it would add
      // misleading failures.
      if (lib_ok) expect_same(got, want);
    } catch (const CompactDecodeError& e) {
      const std::string what = e.what();
      if (lib_ok) {
        EXPECT_TRUE(what.find(kWrongWireType) != std::string::npos ||
                    what.find(kTagOutOfRange) != std::string::npos)
            << e.what() << " on " << test::to_hex(bytes_of(bytes));
      }
    }
  };
  for (std::size_t i = 0; i < test::iterations(); ++i) {
    const std::string full = random_block(rng).SerializeAsString();
    // n starts at 0, the empty message, and stops short of the full encoding. A cut that falls
    // between two fields is itself a valid message, so prefixes exercise both outcomes.
    for (std::size_t n = 0; n < full.size(); ++n) check(full.substr(0, n));
    // A block whose fields all came out zero or empty serializes to no bytes, and the modulo by
    // bad.size() below would then divide by zero.
    for (int k = 0; k < 64 && !full.empty(); ++k) {
      std::string bad = full;
      bad[rng() % bad.size()] = static_cast<char>(rng());
      // Half of the samples also get a single flipped bit, possibly in the byte just replaced.
      // Such a flip can change only a key's wire type: 0x20 becomes 0x21, time as fixed64, which
      // the library keeps as unknown and this decoder rejects.
      if (rng() % 2) bad[rng() % bad.size()] ^= static_cast<char>(1u << (rng() % 8));
      check(bad);
    }
  }
}

}  // namespace
}  // namespace kvolt::compact
