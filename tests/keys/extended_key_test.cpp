/*
 * Checks key derivation from a seed down to an address, against stored vectors and against
 * relations between the keys themselves. The path runs from seed to master key, through child
 * derivations to an account's spending key, on to its full viewing key, and from there to an
 * address found by searching diversifier indices. Further tests cover the metadata bytes, the
 * hardened bit of a child index, short or invalid input to the readers, and the index counter with
 * its carry. The tests share no state: those that need keys.json load it themselves.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keys/diversifier_search.hpp"
#include "keys/extended_key.hpp"
#include "keys/key_encoding.hpp"
#include "keys/test_helpers.hpp"

namespace kvolt::keys {
namespace {

using test::array_from_hex;
using test::error_of;
using test::from_hex;
using test::to_hex;

// The index is a little-endian number of 11 bytes: hex that starts 05 and goes on with zeros is
// index 5, and 0001 followed by zeros is 256.
DiversifierIndex index_from_hex(const std::string& hex) { return DiversifierIndex{array_from_hex<11>(hex)}; }

// Every account of every seed: the whole derivation chain, each intermediate,
// the texts and the default address.
TEST(ExtendedKeys, AccountVectors) {
  const auto vectors = test::load_vector("keys.json");
  for (const auto& seed_case : vectors["keys"]) {
    SCOPED_TRACE(seed_case["name"].get<std::string>());
    auto seed = from_hex(seed_case["seed"]);
    ExtendedSpendingKey master = ExtendedSpendingKey::master(seed);
    EXPECT_EQ(to_hex(master.to_bytes()), seed_case["master_xsk"].get<std::string>());
    EXPECT_EQ(to_hex(ExtendedFullViewingKey::from_spending_key(master).to_bytes()),
              seed_case["master_xfvk"].get<std::string>());
    EXPECT_EQ(to_hex(fvk_fingerprint(FullViewingKey::from_expanded_spending_key(master.expanded_key))),
              seed_case["master_fvk_fingerprint"].get<std::string>());
    // The first step of the account path is checked alone, then the second is derived from it, so
    // a mismatch shows at which depth the chain goes wrong.
    ExtendedSpendingKey purpose = master.derive_child(ChildIndex::hardened_index(32));
    EXPECT_EQ(to_hex(purpose.to_bytes()), seed_case["path_32h_xsk"].get<std::string>());
    EXPECT_EQ(to_hex(purpose.derive_child(ChildIndex::hardened_index(1)).to_bytes()),
              seed_case["path_32h_1h_xsk"].get<std::string>());
    EXPECT_EQ(to_hex(master.derive_child(ChildIndex::non_hardened(7)).to_bytes()),
              seed_case["master_child_7_nonhardened_xsk"].get<std::string>());

    for (const auto& a : seed_case["accounts"]) {
      std::uint32_t account = a["account"];
      SCOPED_TRACE(account);
      // The vector gives raw 32-bit steps whose top bit marks a hardened child, so from_u32
      // restores the kind of each step as well as its number.
      std::vector<ChildIndex> path;
      for (std::uint32_t v : a["path"]) path.push_back(ChildIndex::from_u32(v));
      ExtendedSpendingKey xsk = account_spending_key(seed, account);
      // Two routes must meet: account_spending_key starts from the seed and builds its own path,
      // while derive_path walks the vector's path from the master key.
      EXPECT_EQ(xsk, master.derive_path(path));
      EXPECT_EQ(to_hex(xsk.to_bytes()), a["xsk"].get<std::string>());
      EXPECT_EQ(to_hex(xsk.expanded_key.ask.to_bytes()), a["ask"].get<std::string>());
      EXPECT_EQ(to_hex(xsk.expanded_key.nsk.to_bytes()), a["nsk"].get<std::string>());
      EXPECT_EQ(to_hex(xsk.expanded_key.ovk), a["ovk"].get<std::string>());
      EXPECT_EQ(to_hex(xsk.dk), a["dk"].get<std::string>());
      EXPECT_EQ(to_hex(xsk.chain_code), a["chain_code"].get<std::string>());
      EXPECT_EQ(to_hex(xsk.parent_fvk_tag), a["parent_fvk_tag"].get<std::string>());

      ExtendedFullViewingKey xfvk = ExtendedFullViewingKey::from_spending_key(xsk);
      EXPECT_EQ(to_hex(xfvk.to_bytes()), a["xfvk"].get<std::string>());
      EXPECT_EQ(to_hex(xfvk.fvk.vk.ak.to_bytes()), a["ak"].get<std::string>());
      EXPECT_EQ(to_hex(xfvk.fvk.vk.nk.to_bytes()), a["nk"].get<std::string>());
      EXPECT_EQ(to_hex(xfvk.fvk.vk.ivk().to_bytes()), a["ivk"].get<std::string>());
      EXPECT_EQ(encode_extended_spending_key(kExtendedSpendingKeyHrp, xsk), a["xsk_text"].get<std::string>());
      EXPECT_EQ(encode_extended_full_viewing_key(kExtendedFullViewingKeyHrp, xfvk),
                a["xfvk_text"].get<std::string>());

      // The search result carries the index it stopped at, because the first indices tried may
      // have no usable diversifier. Checking index, diversifier and address separately tells a
      // wrong search from a wrong address derivation.
      FoundAddress found = default_address(xfvk);
      EXPECT_EQ(to_hex(found.index.bytes), a["default_diversifier_index"].get<std::string>());
      EXPECT_EQ(to_hex(found.address.diversifier.bytes), a["default_diversifier"].get<std::string>());
      EXPECT_EQ(to_hex(found.address.to_bytes()), a["default_address"].get<std::string>());
      EXPECT_EQ(encode_payment_address(kPaymentAddressHrp, found.address),
                a["default_address_text"].get<std::string>());
    }
  }
}

TEST(ExtendedKeys, Metadata) {
  const util::Bytes seed(32, 0x5A);
  ExtendedSpendingKey master = ExtendedSpendingKey::master(seed);
  auto m = master.to_bytes();
  // The nine bytes are the depth (1), the parent tag (4) and the child index (4). A master key has
  // no parent, so they are all zero.
  EXPECT_EQ(to_hex(std::span(m).first(9)), "000000000000000000");

  ExtendedSpendingKey account = account_spending_key(seed, 0);
  auto b = account.to_bytes();
  // An account key lies three derivations below the master, and the depth is the first byte.
  EXPECT_EQ(b[0], 3);
  // The child index sits after the depth and the parent tag, at bytes 5 to 8, in little-endian
  // order: hardened account 0 is 0x80000000, stored as 00 00 00 80.
  EXPECT_EQ(to_hex(std::span(b).subspan(5, 4)), "00000080");
  EXPECT_EQ(account_spending_key(seed, 5).child_index.to_u32(), 0x80000005u);

  ExtendedFullViewingKey xfvk = ExtendedFullViewingKey::from_spending_key(account);
  // Going from spending to viewing key must carry the position in the tree, the chain code and dk
  // over unchanged.
  EXPECT_EQ(xfvk.depth, account.depth);
  EXPECT_EQ(xfvk.parent_fvk_tag, account.parent_fvk_tag);
  EXPECT_EQ(xfvk.child_index, account.child_index);
  EXPECT_EQ(xfvk.chain_code, account.chain_code);
  EXPECT_EQ(xfvk.dk, account.dk);

  // The parent tag of a child is the start of its parent's fingerprint.
  auto fp = fvk_fingerprint(FullViewingKey::from_expanded_spending_key(master.expanded_key));
  ExtendedSpendingKey child = master.derive_child(ChildIndex::non_hardened(3));
  EXPECT_TRUE(std::equal(child.parent_fvk_tag.begin(), child.parent_fvk_tag.end(), fp.begin()));
  // The same number 3 names two different children, depending on the hardened bit.
  EXPECT_NE(child, master.derive_child(ChildIndex::hardened_index(3)));
}

TEST(ExtendedKeys, ChildIndexForms) {
  // The top bit alone separates the two forms, so 0x80000000 is hardened 0 and 0x7FFFFFFF is the
  // largest non-hardened index.
  EXPECT_EQ(ChildIndex::from_u32(0x80000000u), ChildIndex::hardened_index(0));
  EXPECT_EQ(ChildIndex::from_u32(0x7FFFFFFFu), ChildIndex::non_hardened(0x7FFFFFFF));
  EXPECT_EQ(ChildIndex::hardened_index(0x7FFFFFFF).to_u32(), 0xFFFFFFFFu);
  // hardened_index takes the number without its top bit. 0x7FFFFFFF still fits and becomes
  // 0xFFFFFFFF, but one more would run into the flag bit, so it throws.
  EXPECT_THROW(ChildIndex::hardened_index(0x80000000u), InternalFailure);
}

TEST(ExtendedKeys, EncodingRoundTripAndReads) {
  // A seed of three bytes is accepted too: derivation does not insist on 32.
  const util::Bytes seed = {1, 2, 3};
  ExtendedSpendingKey xsk = account_spending_key(seed, 2);
  ExtendedFullViewingKey xfvk = ExtendedFullViewingKey::from_spending_key(xsk);
  auto xsk_bytes = xsk.to_bytes();
  auto xfvk_bytes = xfvk.to_bytes();
  util::ByteReader r1(xsk_bytes), r2(xfvk_bytes);
  EXPECT_EQ(ExtendedSpendingKey::read(r1).to_bytes(), xsk_bytes);
  EXPECT_EQ(ExtendedFullViewingKey::read(r2).to_bytes(), xfvk_bytes);

  // The serialised keys are 169 bytes, so 168 leaves the last field one byte short and the reader
  // must fail instead of returning a partial key.
  util::ByteReader short1(util::ByteSpan(xsk_bytes).first(168));
  util::ByteReader short2(util::ByteSpan(xfvk_bytes).first(168));
  EXPECT_EQ(error_of([&] { ExtendedSpendingKey::read(short1); }), "failed to fill whole buffer");
  EXPECT_EQ(error_of([&] { ExtendedFullViewingKey::read(short2); }), "failed to fill whole buffer");

  const auto vectors = test::load_vector("keys.json");
  for (const auto& v : vectors["extended_keys"]) {
    SCOPED_TRACE(v["name"].get<std::string>());
    auto bytes = from_hex(v["bytes"]);
    util::ByteReader reader(bytes);
    if (v["ok"]) {
      EXPECT_EQ(to_hex(ExtendedSpendingKey::read(reader).to_bytes()), v["bytes"].get<std::string>());
    } else {
      EXPECT_EQ(error_of([&] { ExtendedSpendingKey::read(reader); }), v["error"].get<std::string>());
    }
  }
}

TEST(Diversifiers, IndexIncrement) {
  // Increment works from the first byte upwards: ff00... overflows byte 0 and carries into byte 1,
  // giving 0001..., and ten ff bytes carry all the way into the eleventh.
  struct Case {
    const char* from;
    const char* to;  // nullptr: exhausted
  } cases[] = {
      {"0000000000000000000000", "0100000000000000000000"},
      {"ff00000000000000000000", "0001000000000000000000"},
      {"ffffffffffffffffffff00", "0000000000000000000001"},
      {"ffffffffffffffffffffff", nullptr},
  };
  for (const auto& c : cases) {
    DiversifierIndex j = index_from_hex(c.from);
    // The return value is the only sign of exhaustion. When it is false, the contents of j are not
    // checked.
    EXPECT_EQ(j.increment(), c.to != nullptr) << c.from;
    if (c.to) {
      EXPECT_EQ(to_hex(j.bytes), c.to);
    }
  }
  const auto vectors = test::load_vector("keys.json");
  for (const auto& e : vectors["diversifiers"]["increment_examples"]) {
    DiversifierIndex j = index_from_hex(e["from"]);
    EXPECT_EQ(j.increment(), !e["to"].is_null());
    if (!e["to"].is_null()) {
      EXPECT_EQ(to_hex(j.bytes), e["to"].get<std::string>());
    }
  }
}

TEST(Diversifiers, CandidatesAndSearch) {
  auto vectors = test::load_vector("keys.json");
  const auto& div = vectors["diversifiers"];
  // The vectors' key: seed count32, account 0.
  util::Bytes seed;
  for (const auto& s : vectors["keys"]) {
    if (s["name"] == "count32") seed = from_hex(s["seed"]);
  }
  ExtendedFullViewingKey xfvk = ExtendedFullViewingKey::from_spending_key(account_spending_key(seed, 0));
  // Guards the choice of key: if the loop found no count32 seed, or dk differs, the candidates
  // below would all fail for an unrelated reason, so the test stops here.
  ASSERT_EQ(to_hex(xfvk.dk), div["dk"].get<std::string>());

  for (const auto& c : div["candidates"]) {
    DiversifierIndex j = index_from_hex(c["index"]);
    Diversifier d = diversifier_candidate(xfvk.dk, j);
    EXPECT_EQ(to_hex(d.bytes), c["diversifier"].get<std::string>());
    EXPECT_EQ(d.g_d().has_value(), c["valid"].get<bool>());
    // The search begins at j itself, not after it. A valid candidate is therefore returned with
    // its own index, while an invalid one is skipped and the result has another index.
    auto found = find_address(xfvk, j);
    ASSERT_TRUE(found);
    if (c["valid"]) {
      EXPECT_EQ(found->index, j);
      EXPECT_EQ(to_hex(found->address.to_bytes()), c["address"].get<std::string>());
    } else {
      EXPECT_NE(found->index, j);
    }
  }
  // Starts at index 5, written in little-endian order; the vector says where the search from there
  // must stop.
  auto from5 = find_address(xfvk, index_from_hex("0500000000000000000000"));
  ASSERT_TRUE(from5);
  EXPECT_EQ(to_hex(from5->index.bytes), div["search_from_index_5"]["index"].get<std::string>());
  EXPECT_EQ(to_hex(from5->address.diversifier.bytes), div["search_from_index_5"]["diversifier"].get<std::string>());
  EXPECT_EQ(to_hex(from5->address.to_bytes()), div["search_from_index_5"]["address"].get<std::string>());
}

}  // namespace
}  // namespace kvolt::keys
