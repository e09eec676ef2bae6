// Compact block decoding, checked against libprotobuf's parser of the same
// schema, and the scan of every decoded block for two accounts.
//
// Properties: every failure is "failed to decode protobuf message: " and one
// of the decoder's reasons; a block the decoder accepts is accepted by
// libprotobuf with the same field values (the decoder is only ever stricter);
// a block libprotobuf rejects is rejected too. Scanning never fails except by
// the scanner's documented internal failures, and afterwards the tree and
// every witness, old and new, share one root, one new witness per found
// output, each at a position inside the tree.
#include <cstdint>
#include <string>
#include <vector>

#include "compact/block_scanner.hpp"
#include "compact/compact_formats.hpp"
#include "compact_formats.pb.h"
#include "fuzz_support.hpp"
#include "keys/extended_key.hpp"

namespace kvolt::fuzz {
namespace {

namespace rpc = veltro::wallet::sdk::rpc;
using compact::CompactBlock;

constexpr Allowed kDecodeTexts[] = {
    exact("failed to decode protobuf message: truncated message"),
    exact("failed to decode protobuf message: malformed varint"),
    exact("failed to decode protobuf message: invalid tag"),
    exact("failed to decode protobuf message: tag out of range"),
    prefix("failed to decode protobuf message: wrong wire type for field "),
    exact("failed to decode protobuf message: recursion limit exceeded"),
};

bool same_bytes(const util::Bytes& ours, const std::string& theirs) {
  return ours.size() == theirs.size() &&
         std::equal(ours.begin(), ours.end(), reinterpret_cast<const std::uint8_t*>(theirs.data()));
}

void compare_with_protobuf(const CompactBlock& b, const rpc::CompactBlock& p) {
  check(b.protoVersion == p.protoversion(), "protoVersion differs from libprotobuf");
  check(b.height == p.height(), "height differs from libprotobuf");
  check(same_bytes(b.hash, p.hash()), "hash differs from libprotobuf");
  check(b.time == p.time(), "time differs from libprotobuf");
  check(same_bytes(b.header, p.header()), "header differs from libprotobuf");
  check(b.vtx.size() == static_cast<std::size_t>(p.vtx_size()), "vtx count differs from libprotobuf");
  for (std::size_t i = 0; i < b.vtx.size(); ++i) {
    const auto& t = b.vtx[i];
    const auto& pt = p.vtx(static_cast<int>(i));
    check(t.index == pt.index() && t.fee == pt.fee() && same_bytes(t.hash, pt.hash()),
          "CompactTx scalar fields differ from libprotobuf");
    check(t.spends.size() == static_cast<std::size_t>(pt.spends_size()) &&
              t.outputs.size() == static_cast<std::size_t>(pt.outputs_size()),
          "CompactTx element counts differ from libprotobuf");
    for (std::size_t j = 0; j < t.spends.size(); ++j)
      check(same_bytes(t.spends[j].nf, pt.spends(static_cast<int>(j)).nf()), "nf differs from libprotobuf");
    for (std::size_t j = 0; j < t.outputs.size(); ++j) {
      const auto& o = pt.outputs(static_cast<int>(j));
      check(same_bytes(t.outputs[j].cmu, o.cmu()) && same_bytes(t.outputs[j].epk, o.epk()) &&
                same_bytes(t.outputs[j].ciphertext, o.ciphertext()),
            "CompactOutput differs from libprotobuf");
    }
  }
}

// The two accounts of the seed 00 01 .. 1f, as the shared scan fixture uses.
const std::vector<keys::ExtendedFullViewingKey>& accounts() {
  static const std::vector<keys::ExtendedFullViewingKey> keys = [] {
    std::vector<std::uint8_t> seed(32);
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i);
    std::vector<keys::ExtendedFullViewingKey> out;
    for (std::uint32_t a = 0; a < 2; ++a)
      out.push_back(keys::ExtendedFullViewingKey::from_spending_key(keys::account_spending_key(seed, a)));
    return out;
  }();
  return keys;
}

notes::Node leaf(std::uint8_t v) {
  notes::Node n;
  n.repr[0] = v;
  return n;
}

void scan(const CompactBlock& block) {
  // A tree of three leaves with a witness of the second, and two tracked
  // nullifiers (all zero and all 0x01 bytes) that spends may match.
  notes::CommitmentTree tree;
  tree.append(leaf(1));
  tree.append(leaf(2));
  std::vector<notes::IncrementalWitness> witnesses{notes::IncrementalWitness::from_tree(tree)};
  tree.append(leaf(3));
  witnesses[0].append(leaf(3));
  const std::vector<compact::TrackedNullifier> nullifiers{{util::Bytes(32, 0x00), 0},
                                                          {util::Bytes(32, 0x01), 1}};
  const std::uint64_t size_before = tree.size();

  std::vector<compact::ScannedTx> found;
  try {
    found = compact::scan_block(block, accounts(), nullifiers, tree, witnesses);
  } catch (const InternalFailure& e) {
    // A short ciphertext or a relevant transaction without a 32-byte id.
    const std::string_view m = e.what();
    check(m == "assertion failed: compact ciphertext holds at least 52 bytes" ||
              m == "assertion failed: compact transaction hash is 32 bytes",
          "scan_block: unexpected internal failure \"" + std::string(m) + "\"");
    return;
  } catch (const std::exception& e) {
    property_failed(std::string("scan_block threw: ") + e.what());
  }

  const notes::Node root = tree.root();
  check(witnesses[0].root() == root, "existing witness lost the tree's root");
  std::size_t outputs_seen = 0;
  for (const auto& t : block.vtx) outputs_seen += t.outputs.size();
  check(tree.size() >= size_before && tree.size() - size_before <= outputs_seen,
        "tree grew by more leaves than the block has outputs");
  for (const auto& s : found) {
    check(s.new_witnesses.size() == s.tx.shielded_outputs.size(), "one new witness per found output");
    check(!s.tx.shielded_spends.empty() || !s.tx.shielded_outputs.empty(), "irrelevant transaction returned");
    for (const auto& sp : s.tx.shielded_spends)
      check(sp.index < s.tx.num_spends && sp.account < 2, "spend index or account out of range");
    for (std::size_t i = 0; i < s.new_witnesses.size(); ++i) {
      check(s.new_witnesses[i].root() == root, "new witness root differs from the tree's");
      check(s.new_witnesses[i].position() < tree.size(), "new witness beyond the tree");
      check(s.tx.shielded_outputs[i].index < s.tx.num_outputs, "output index out of range");
    }
  }
}

}  // namespace
}  // namespace kvolt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kvolt::fuzz;
  rpc::CompactBlock theirs;
  const bool theirs_ok = theirs.ParseFromArray(data, static_cast<int>(size));
  CompactBlock block;
  try {
    block = kvolt::compact::decode_compact_block({data, size});
  } catch (const kvolt::compact::CompactDecodeError& e) {
    check_message(kDecodeTexts, e.what(), "decode_compact_block");
    return 0;
  } catch (const std::exception& e) {
    property_failed(std::string("decode_compact_block threw another type: ") + e.what());
  }
  check(theirs_ok, "decoder accepted a block libprotobuf rejects");
  compare_with_protobuf(block, theirs);
  scan(block);
  return 0;
}
