// The trees, witnesses, commitments and nullifiers of a scanned chain fixture,
// rebuilt from the leaves the chain appended.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "keys/key_encoding.hpp"
#include "keys/test_helpers.hpp"
#include "notes/commitment_tree.hpp"
#include "notes/incremental_witness.hpp"
#include "notes/note.hpp"

namespace kvolt::notes {
namespace {

using test::from_hex;
using test::to_hex;

Node node_from_hex(const std::string& hex) { return Node{test::array_from_hex<32>(hex)}; }

TEST(ScanFixture, TreesWitnessesAndNotes) {
  const auto expected = test::load_vector("scan-basic.expected.json");
  // The tree resumes from the checkpoint's serialized state, so positions below continue from its
  // size rather than from 0.
  auto checkpoint = from_hex(expected["checkpoint"]["tree"]);
  util::ByteReader reader(checkpoint);
  CommitmentTree tree = CommitmentTree::read(reader);

  // Notes by position, with the witnesses expected after each block.
  struct Tracked {
    // Points into expected, which must stay alive and unmodified while tracked is in use.
    const nlohmann::json* note;
    // Empty until the note's own leaf has been appended.
    std::optional<IncrementalWitness> witness;
  };
  // Keyed by leaf position across all accounts, so an appended output can be matched to a note by
  // position alone.
  std::map<std::uint64_t, Tracked> tracked;
  for (const auto& account : expected["accounts"]) {
    for (const auto& note : account["notes"]) {
      tracked[std::stoull(note["position"].get<std::string>())] = Tracked{&note, std::nullopt};
    }
  }
  // With no notes, the witness and nullifier checks would pass without testing anything.
  ASSERT_FALSE(tracked.empty());

  for (const auto& block : expected["blocks"]) {
    // JSON object keys are strings, and the witnesses are looked up by height further down.
    const std::string height = std::to_string(block["height"].get<int>());
    SCOPED_TRACE("block " + height);
    for (const auto& tx : block["txs"]) {
      for (const auto& out : tx["outputs"]) {
        // A skipped output adds no leaf and takes no position.
        if (!out["appended"]) continue;
        Node leaf = node_from_hex(out["cmu"]);
        tree.append(leaf);
        // Existing witnesses take the leaf before a new one is made from the tree, which already
        // holds it. Creating the new witness first would feed it its own leaf a second time.
        for (auto& [p, t] : tracked) {
          if (t.witness) t.witness->append(leaf);
        }
        std::uint64_t position = std::stoull(out["position"].get<std::string>());
        // Positions count from 0, so the leaf at position 0 leaves a tree of size 1. A mismatch
        // ends the test, since later positions would be off too.
        ASSERT_EQ(position + 1, tree.size());
        if (auto it = tracked.find(position); it != tracked.end()) {
          it->second.witness = IncrementalWitness::from_tree(tree);
        }
      }
    }
    EXPECT_EQ(to_hex(tree.to_bytes()), block["tree"].get<std::string>());
    EXPECT_EQ(tree.size(), block["tree_size"].get<std::uint64_t>());
    EXPECT_EQ(to_hex(tree.root().repr), block["root"].get<std::string>());
    for (auto& [p, t] : tracked) {
      const auto& witnesses = (*t.note)["witnesses"];
      // Skips notes whose leaf has not been reached yet and heights for which the fixture records
      // no witness.
      if (!t.witness || !witnesses.contains(height)) continue;
      EXPECT_EQ(to_hex(t.witness->to_bytes()), witnesses[height].get<std::string>()) << "note at " << p;
      // Witness and tree have taken in the same leaves by the end of the block, so their roots
      // must agree.
      EXPECT_EQ(t.witness->root(), tree.root());
    }
  }
  EXPECT_EQ(to_hex(tree.to_bytes()), expected["final"]["tree"].get<std::string>());

  // Each received note's commitment and nullifier under its account's key.
  for (const auto& account : expected["accounts"]) {
    auto xfvk = keys::decode_extended_full_viewing_key(keys::kExtendedFullViewingKeyHrp, account["extfvk"].get<std::string>());
    for (const auto& n : account["notes"]) {
      SCOPED_TRACE("note at " + n["position"].get<std::string>());
      keys::Diversifier d{test::array_from_hex<11>(n["diversifier"])};
      // The fixture gives only the 11-byte diversifier; the rest of the address is derived again
      // from the account's viewing key.
      auto address = xfvk.fvk.vk.to_payment_address(d);
      ASSERT_TRUE(address);
      auto note = create_note(*address, std::stoull(n["value"].get<std::string>()),
                              fields::Fs::from_bytes(from_hex(n["rcm"])));
      ASSERT_TRUE(note);
      EXPECT_EQ(to_hex(note->cm().to_bytes()), n["cmu"].get<std::string>());
      // The nullifier depends on the leaf position as well as the key, so the position checked
      // against the tree above is used here.
      EXPECT_EQ(to_hex(note->nf(xfvk.fvk.vk, std::stoull(n["position"].get<std::string>()))),
                n["nf"].get<std::string>());
    }
  }
}

}  // namespace
}  // namespace kvolt::notes
