// The block scanner on blocks made in the test from real notes and real note
// encryption. The tree every scan must end with is computed independently by
// the block builder, which knows which outputs it made unreadable.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "block_builder.hpp"
#include "compact/block_scanner.hpp"
#include "compact/conversions.hpp"
#include "notes/note_encryption.hpp"
#include "keys/diversifier_search.hpp"
#include "keys/extended_key.hpp"
#include "notes/incremental_witness.hpp"
#include "support/test_support.hpp"
#include "util/error.hpp"
#include "support/seeded_random.hpp"

namespace kvolt::compact {
namespace {

using chain::OutputPlan;
using chain::TxPlan;
using Kind = OutputPlan::Kind;

struct Account {
  keys::ExtendedFullViewingKey xfvk;
  keys::PaymentAddress address;
};

Account account(std::uint32_t n) {
  const std::vector<std::uint8_t> seed(32, 7);
  auto xfvk = keys::ExtendedFullViewingKey::from_spending_key(keys::account_spending_key(seed, n));
  return Account{xfvk, keys::default_address(xfvk).address};
}

const std::vector<Account>& accounts() {
  static const std::vector<Account> a = {account(0), account(1)};
  return a;
}

std::vector<keys::ExtendedFullViewingKey> keys_of(std::initializer_list<std::uint32_t> which) {
  std::vector<keys::ExtendedFullViewingKey> out;
  for (auto n : which) out.push_back(accounts()[n].xfvk);
  return out;
}

OutputPlan pay(std::uint32_t n, std::uint64_t value) {
  OutputPlan p;
  p.kind = Kind::Payment;
  p.to = accounts()[n].address;
  p.value = value;
  return p;
}

OutputPlan of_kind(Kind kind) {
  OutputPlan p;
  p.kind = kind;
  return p;
}

util::Bytes random_nf() {
  util::Bytes nf(32);
  kvolt::test::random().fill(nf);
  return nf;
}

// A tree of a few decoy leaves and a witness of its last leaf, as a wallet
// holds them at the end of an earlier block.
struct Prior {
  notes::CommitmentTree tree;
  std::vector<notes::IncrementalWitness> witnesses;
};

Prior prior_state() {
  Prior p;
  for (int i = 0; i < 3; ++i) p.tree.append(notes::Node::from_fr(chain::make_decoy(kvolt::test::random()).note.cm()));
  p.witnesses.push_back(notes::IncrementalWitness::from_tree(p.tree));
  const notes::Node later = notes::Node::from_fr(chain::make_decoy(kvolt::test::random()).note.cm());
  p.tree.append(later);
  p.witnesses.back().append(later);
  return p;
}

chain::BuiltBlock build(const std::vector<TxPlan>& plans, const notes::CommitmentTree& before) {
  return chain::build_block(2000, 1700000000, plans, before, kvolt::test::random());
}

TEST(BlockScanner, EmptyBlockChangesNothing) {
  Prior p = prior_state();
  const Prior before = p;
  const auto result = scan_block(CompactBlock{}, keys_of({0, 1}), {}, p.tree, p.witnesses);
  EXPECT_TRUE(result.empty());
  EXPECT_EQ(p.tree, before.tree);
  EXPECT_EQ(p.witnesses, before.witnesses);
}

// One block holding every kind of relevance: a spend-only transaction, a
// transaction that spends account 1's note and pays both accounts, one whose
// wallet outputs surround malformed ones, and an irrelevant one.
TEST(BlockScanner, FindsSpendsOutputsAndChangeAndKeepsWitnessesAtTheRoot) {
  Prior p = prior_state();
  const util::Bytes nf0 = random_nf(), nf1 = random_nf(), nf1b = random_nf();
  const std::vector<TrackedNullifier> tracked = {{nf0, 0}, {nf1, 1}, {nf1b, 1}};

  std::vector<TxPlan> plans(4);
  plans[0].spends = {random_nf(), nf0};
  plans[1].spends = {nf1};
  plans[1].outputs = {pay(1, 11), pay(0, 22), of_kind(Kind::Decoy)};
  plans[2].outputs = {pay(0, 33), of_kind(Kind::BadEpk), of_kind(Kind::BadCmu), pay(0, 44)};
  plans[3].spends = {random_nf()};
  plans[3].outputs = {of_kind(Kind::Decoy)};
  const chain::BuiltBlock built = build(plans, p.tree);

  const auto result = scan_block(built.block, keys_of({0, 1}), tracked, p.tree, p.witnesses);
  ASSERT_EQ(result.size(), 3u);

  // Spend-only: the matched spend keeps its position among all spends.
  const WalletTx& spend_only = result[0].tx;
  EXPECT_EQ(spend_only.index, 0u);
  EXPECT_EQ(util::Bytes(spend_only.txid.begin(), spend_only.txid.end()), built.block.vtx[0].hash);
  EXPECT_EQ(spend_only.num_spends, 2u);
  ASSERT_EQ(spend_only.shielded_spends.size(), 1u);
  EXPECT_EQ(spend_only.shielded_spends[0].index, 1u);
  EXPECT_EQ(spend_only.shielded_spends[0].nf, nf0);
  EXPECT_EQ(spend_only.shielded_spends[0].account, 0u);
  EXPECT_TRUE(spend_only.shielded_outputs.empty());
  EXPECT_TRUE(result[0].new_witnesses.empty());

  // Change: only the output to the account whose note was spent.
  const WalletTx& change = result[1].tx;
  EXPECT_EQ(change.num_outputs, 3u);
  ASSERT_EQ(change.shielded_spends.size(), 1u);
  EXPECT_EQ(change.shielded_spends[0].account, 1u);
  ASSERT_EQ(change.shielded_outputs.size(), 2u);
  EXPECT_EQ(change.shielded_outputs[0].account, 1u);
  EXPECT_TRUE(change.shielded_outputs[0].is_change);
  EXPECT_EQ(change.shielded_outputs[1].account, 0u);
  EXPECT_FALSE(change.shielded_outputs[1].is_change);

  // Malformed outputs in between keep the wallet outputs' indices.
  const WalletTx& around = result[2].tx;
  ASSERT_EQ(around.shielded_outputs.size(), 2u);
  EXPECT_EQ(around.shielded_outputs[0].index, 0u);
  EXPECT_EQ(around.shielded_outputs[1].index, 3u);

  // Decrypted notes are the notes that were paid, and each new witness is at
  // its output's leaf.
  for (std::size_t t = 1; t <= 2; ++t) {
    for (std::size_t i = 0; i < result[t].tx.shielded_outputs.size(); ++i) {
      const WalletShieldedOutput& out = result[t].tx.shielded_outputs[i];
      const chain::OutputRecord* record = nullptr;
      for (const auto& r : built.outputs) {
        if (r.tx == t && r.index == out.index) record = &r;
      }
      ASSERT_NE(record, nullptr);
      EXPECT_EQ(out.note, record->made.note);
      EXPECT_EQ(out.to, record->made.to);
      EXPECT_EQ(out.cmu, record->made.note.cm());
      const auto epk = out.epk.to_bytes();
      EXPECT_EQ(util::Bytes(epk.begin(), epk.end()), record->made.output.epk);
      EXPECT_EQ(result[t].new_witnesses[i].position(), *record->position);
    }
  }

  // The tree took exactly the readable commitments, and every witness (old,
  // earlier transaction's, earlier output's) ends at its root.
  EXPECT_EQ(p.tree, built.tree);
  const notes::Node root = p.tree.root();
  EXPECT_EQ(p.witnesses[0].root(), root);
  for (const auto& scanned : result) {
    for (const auto& w : scanned.new_witnesses) EXPECT_EQ(w.root(), root);
  }
}

// The first account whose ivk decrypts an output takes it; later ones are not
// asked.
TEST(BlockScanner, FirstAccountThatDecryptsWins) {
  struct Case {
    std::vector<keys::ExtendedFullViewingKey> keys;
    std::uint32_t paid;
    std::uint32_t expected_account;
  };
  const std::vector<Case> cases = {
      {keys_of({0, 0}), 0, 0},  // decryptable by accounts 0 and 1
      {keys_of({1, 0}), 0, 1},
      {keys_of({1, 0}), 1, 0},
  };
  for (const Case& c : cases) {
    std::vector<TxPlan> plans(1);
    plans[0].outputs = {pay(c.paid, 5)};
    notes::CommitmentTree tree;
    const chain::BuiltBlock built = build(plans, tree);
    std::vector<notes::IncrementalWitness> none;
    const auto result = scan_block(built.block, c.keys, {}, tree, none);
    ASSERT_EQ(result.size(), 1u);
    ASSERT_EQ(result[0].tx.shielded_outputs.size(), 1u);
    EXPECT_EQ(result[0].tx.shielded_outputs[0].account, c.expected_account) << "paid " << c.paid;
  }
}

TEST(BlockScanner, WithoutAccountsStillAppendsEveryReadableCommitment) {
  Prior p = prior_state();
  std::vector<TxPlan> plans(2);
  plans[0].outputs = {pay(0, 1), of_kind(Kind::BadCmu), of_kind(Kind::Decoy)};
  plans[1].spends = {random_nf()};
  plans[1].outputs = {of_kind(Kind::BadEpk), pay(1, 2)};
  const chain::BuiltBlock built = build(plans, p.tree);
  // Short ciphertexts are never looked at without an account.
  chain::BuiltBlock shortened = built;
  shortened.block.vtx[0].outputs[0].ciphertext.resize(10);

  const std::vector<TrackedNullifier> tracked = {{plans[1].spends[0], 0}};
  const auto result = scan_block(shortened.block, {}, tracked, p.tree, p.witnesses);
  // The tracked spend is still found; no output can be.
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].tx.index, 1u);
  EXPECT_TRUE(result[0].tx.shielded_outputs.empty());
  EXPECT_EQ(p.tree, built.tree);
  EXPECT_EQ(p.tree.size(), 4u + 3u);
  EXPECT_EQ(p.witnesses[0].root(), p.tree.root());
}

TEST(BlockScanner, SpendMatchesTheFirstEqualTrackedEntryOnly) {
  const util::Bytes nf = random_nf();
  const util::Bytes prefix(nf.begin(), nf.begin() + 31);
  std::vector<TxPlan> plans(1);
  plans[0].spends = {prefix, nf};
  notes::CommitmentTree tree;
  const chain::BuiltBlock built = build(plans, tree);
  std::vector<notes::IncrementalWitness> none;
  const std::vector<TrackedNullifier> tracked = {{nf, 1}, {nf, 0}};
  const auto result = scan_block(built.block, keys_of({0, 1}), tracked, tree, none);
  ASSERT_EQ(result.size(), 1u);
  ASSERT_EQ(result[0].tx.shielded_spends.size(), 1u);
  EXPECT_EQ(result[0].tx.shielded_spends[0].index, 1u);
  EXPECT_EQ(result[0].tx.shielded_spends[0].account, 1u);
}

TEST(BlockScanner, MalformedRelevantInputIsAnInternalFailure) {
  std::vector<TxPlan> plans(1);
  plans[0].outputs = {pay(0, 1)};
  notes::CommitmentTree empty;
  const chain::BuiltBlock built = build(plans, empty);
  std::vector<notes::IncrementalWitness> none;

  CompactBlock short_ciphertext = built.block;
  short_ciphertext.vtx[0].outputs[0].ciphertext.resize(51);
  notes::CommitmentTree t1;
  EXPECT_THROW(scan_block(short_ciphertext, keys_of({1}), {}, t1, none), InternalFailure);

  CompactBlock short_hash = built.block;
  short_hash.vtx[0].hash.resize(31);
  notes::CommitmentTree t2;
  EXPECT_THROW(scan_block(short_hash, keys_of({0}), {}, t2, none), InternalFailure);
  // The same hash on a transaction of nobody's is never copied.
  notes::CommitmentTree t3;
  EXPECT_TRUE(scan_block(short_hash, keys_of({1}), {}, t3, none).empty());

  // A tree holding 2^32 leaves takes no more, even without accounts.
  notes::CommitmentTree full;
  full.left = full.right = notes::Node{};
  full.parents.assign(notes::kTreeDepth - 1, notes::Node{});
  ASSERT_TRUE(full.is_complete(notes::kTreeDepth));
  EXPECT_THROW(scan_block(built.block, {}, {}, full, none), InternalFailure);
}

// The scan loop's path: outputs prepared apart, hashing through one memo
// over many blocks (with its generations turning over), must leave the same
// tree and witnesses as the plain scan, and the same roots.
TEST(BlockScanner, PreparedScanWithAMemoMatchesThePlainScan) {
  Prior plain = prior_state();
  Prior memoised = plain;
  const auto keys = keys_of({0, 1});
  const std::vector<fields::Fs> ivks = {keys[0].fvk.vk.ivk(), keys[1].fvk.vk.ivk()};
  notes::CombineMemo memo;
  for (int b = 0; b < 12; ++b) {
    std::vector<TxPlan> plans(2);
    plans[0].outputs = {of_kind(Kind::Decoy), pay(b % 2, 5), of_kind(Kind::Decoy)};
    plans[1].outputs.assign(static_cast<std::size_t>(b % 4), of_kind(Kind::Decoy));
    const chain::BuiltBlock built = build(plans, plain.tree);

    const auto expected = scan_block(built.block, keys, {}, plain.tree, plain.witnesses);
    memo.next_generation();
    const auto actual = scan_prepared_block(prepare_block(built.block, ivks), {}, memoised.tree,
                                            memoised.witnesses, &memo);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t t = 0; t < actual.size(); ++t) {
      EXPECT_EQ(actual[t].new_witnesses, expected[t].new_witnesses);
      EXPECT_EQ(actual[t].tx.shielded_outputs.size(), expected[t].tx.shielded_outputs.size());
      for (const auto& w : expected[t].new_witnesses) plain.witnesses.push_back(w);
      for (const auto& w : actual[t].new_witnesses) memoised.witnesses.push_back(w);
    }
    ASSERT_EQ(memoised.tree, plain.tree) << "block " << b;
    ASSERT_EQ(memoised.witnesses, plain.witnesses) << "block " << b;
    const notes::Node root = plain.tree.root();
    EXPECT_EQ(memoised.tree.root(&memo), root);
    for (const auto& w : memoised.witnesses) EXPECT_EQ(w.root(&memo), root);
  }
  EXPECT_GT(memo.found(), memo.computed()) << "the witnesses share most of their hashing";
}

// What a scan found, field by field (counts of all spends and outputs aside).
void expect_same_found(const std::vector<ScannedTx>& actual, const std::vector<ScannedTx>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t t = 0; t < actual.size(); ++t) {
    const WalletTx& a = actual[t].tx;
    const WalletTx& e = expected[t].tx;
    EXPECT_EQ(a.txid, e.txid);
    EXPECT_EQ(a.index, e.index);
    ASSERT_EQ(a.shielded_spends.size(), e.shielded_spends.size());
    for (std::size_t s = 0; s < a.shielded_spends.size(); ++s) {
      EXPECT_EQ(a.shielded_spends[s].index, e.shielded_spends[s].index);
      EXPECT_EQ(a.shielded_spends[s].nf, e.shielded_spends[s].nf);
      EXPECT_EQ(a.shielded_spends[s].account, e.shielded_spends[s].account);
    }
    ASSERT_EQ(a.shielded_outputs.size(), e.shielded_outputs.size());
    for (std::size_t o = 0; o < a.shielded_outputs.size(); ++o) {
      EXPECT_EQ(a.shielded_outputs[o].index, e.shielded_outputs[o].index);
      EXPECT_EQ(a.shielded_outputs[o].cmu, e.shielded_outputs[o].cmu);
      EXPECT_EQ(a.shielded_outputs[o].account, e.shielded_outputs[o].account);
      EXPECT_EQ(a.shielded_outputs[o].note.value, e.shielded_outputs[o].note.value);
      EXPECT_EQ(a.shielded_outputs[o].note.rcm, e.shielded_outputs[o].note.rcm);
      EXPECT_EQ(a.shielded_outputs[o].is_change, e.shielded_outputs[o].is_change);
    }
    EXPECT_EQ(actual[t].new_witnesses, expected[t].new_witnesses);
  }
}

// Spends, outputs and transactions that can never concern the wallet, added
// to a block that does, leave the scan's result, tree and witnesses as they
// were, whether the block is scanned decoded or from its encoding (whose
// prepared form keeps none of them).
TEST(BlockScanner, WhatCanNeverBeReadChangesNothing) {
  const auto keys = keys_of({0, 1});
  const std::vector<fields::Fs> ivks = {keys[0].fvk.vk.ivk(), keys[1].fvk.vk.ivk()};
  const util::Bytes nf0 = random_nf(), nf1 = random_nf();
  const std::vector<TrackedNullifier> tracked{{nf0, 0}, {nf1, 1}};
  std::vector<TxPlan> plans(3);
  plans[0].spends = {random_nf(), nf1};
  plans[0].outputs = {pay(0, 5), of_kind(Kind::Decoy), pay(1, 6)};
  plans[1].outputs = {of_kind(Kind::Decoy), of_kind(Kind::BadEpk), of_kind(Kind::BadCmu)};
  plans[2].spends = {nf0};
  const Prior prior = prior_state();
  const CompactBlock block = build(plans, prior.tree).block;

  Prior expected_state = prior;
  const auto expected = scan_block(block, keys, tracked, expected_state.tree, expected_state.witnesses);
  ASSERT_EQ(expected.size(), 2u);

  const CompactOutput empty_output;
  util::Bytes long_nf = nf0;
  long_nf.push_back(0);
  const std::vector<std::pair<const char*, std::function<void(CompactBlock&)>>> paddings = {
      {"empty outputs after every transaction's",
       [&](CompactBlock& b) { for (auto& tx : b.vtx) tx.outputs.insert(tx.outputs.end(), 1000, empty_output); }},
      {"outputs of short fields",
       [&](CompactBlock& b) {
         const CompactOutput& o = b.vtx[0].outputs[0];
         const auto shorter = [](util::Bytes v) { v.pop_back(); return v; };
         b.vtx[1].outputs.push_back(CompactOutput{shorter(o.cmu), o.epk, o.ciphertext});
         b.vtx[1].outputs.push_back(CompactOutput{o.cmu, shorter(o.epk), o.ciphertext});
       }},
      {"spends of other lengths than a nullifier's",
       [&](CompactBlock& b) {
         for (const util::Bytes& nf : {util::Bytes{}, util::Bytes(nf0.begin(), nf0.end() - 1), long_nf}) {
           b.vtx[0].spends.push_back(CompactSpend{nf});
           b.vtx[2].spends.push_back(CompactSpend{nf});
         }
       }},
      {"transactions with nothing readable",
       [&](CompactBlock& b) {
         CompactTx nothing;
         nothing.outputs.assign(500, empty_output);
         nothing.spends.push_back(CompactSpend{long_nf});
         b.vtx.insert(b.vtx.begin() + 1, 300, nothing);
         b.vtx.insert(b.vtx.begin(), CompactTx{});
       }},
  };
  for (const auto& [name, pad] : paddings) {
    SCOPED_TRACE(name);
    CompactBlock padded = block;
    pad(padded);
    Prior decoded = prior, encoded = prior;
    expect_same_found(scan_block(padded, keys, tracked, decoded.tree, decoded.witnesses), expected);
    EXPECT_EQ(decoded.tree, expected_state.tree);
    EXPECT_EQ(decoded.witnesses, expected_state.witnesses);
    const PreparedBlock prepared = prepare_block(chain::encode_block(padded), ivks);
    expect_same_found(scan_prepared_block(prepared, tracked, encoded.tree, encoded.witnesses, nullptr), expected);
    EXPECT_EQ(encoded.tree, expected_state.tree);
    EXPECT_EQ(encoded.witnesses, expected_state.witnesses);
  }

  // A block of nothing but unreadable outputs and empty transactions keeps
  // nothing of them.
  CompactBlock hostile;
  hostile.vtx.resize(1000);
  hostile.vtx[0].outputs.assign(100000, empty_output);
  EXPECT_LT(prepare_block(chain::encode_block(hostile), ivks).bytes(), 1024u);
}

// What an output-by-output preparation finds: for each readable output in
// block order, the first account (in the list) whose ivk decrypts it.
struct Expected {
  std::size_t readable;
  std::uint32_t account;
  notes::Note note;
};
std::vector<Expected> found_one_by_one(const CompactBlock& block, std::span<const fields::Fs> ivks) {
  std::vector<Expected> out;
  std::size_t r = 0;
  for (const CompactTx& tx : block.vtx) {
    for (const CompactOutput& o : tx.outputs) {
      if (!readable_leaf(o)) continue;
      const jubjub::PrimeOrderPoint epk = output_epk(o);
      const fields::Fr cmu = output_cmu(o);
      for (std::uint32_t a = 0; a < ivks.size(); ++a) {
        const auto d = notes::try_compact_note_decryption(ivks[a], epk, cmu, o.ciphertext);
        if (const auto* found = std::get_if<notes::DecryptedNote>(&d)) {
          out.push_back(Expected{r, a, found->note});
          break;
        }
      }
      ++r;
    }
  }
  return out;
}

void expect_found(const PreparedBlock& prepared, const std::vector<Expected>& expected) {
  ASSERT_EQ(prepared.found.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(prepared.found[i].readable, expected[i].readable);
    EXPECT_EQ(prepared.found[i].account, expected[i].account);
    EXPECT_EQ(prepared.found[i].note, expected[i].note);
  }
}

// A block of many outputs, prepared in held chunks under account lists that
// repeat keys (the first listed account is credited), must find what an
// output-by-output preparation finds. A ciphertext too short to decrypt, at
// the start, middle or end of a chunk, fails the block at that output with
// every output before it decrypted and nothing after it kept.
TEST(BlockScanner, PreparationInChunksFindsWhatOneByOneFinds) {
  std::vector<TxPlan> plans(3);
  for (std::size_t i = 0; i < 50; ++i) {
    const Kind kinds[] = {Kind::Payment, Kind::Decoy, Kind::BadEpk, Kind::Payment, Kind::BadCmu, Kind::Decoy};
    OutputPlan o = kinds[i % 6] == Kind::Payment ? pay(static_cast<std::uint32_t>(i % 4 == 0), 100 + i)
                                                : of_kind(kinds[i % 6]);
    plans[i * 3 / 50].outputs.push_back(o);
  }
  notes::CommitmentTree empty;
  const CompactBlock block = build(plans, empty).block;
  std::size_t readable = 0;
  for (const CompactTx& tx : block.vtx)
    for (const CompactOutput& o : tx.outputs) readable += readable_leaf(o).has_value();

  for (const auto& which : std::vector<std::vector<std::uint32_t>>{{1}, {0, 1}, {1, 0, 1}}) {
    SCOPED_TRACE(which.size());
    std::vector<fields::Fs> ivks;
    for (auto n : which) ivks.push_back(accounts()[n].xfvk.fvk.vk.ivk());
    const std::vector<Expected> expected = found_one_by_one(block, ivks);
    ASSERT_GE(expected.size(), 5u);
    expect_found(prepare_block(block, ivks), expected);
    const PreparedBlock prepared = prepare_block(chain::encode_block(block), ivks);
    EXPECT_FALSE(prepared.failure);
    EXPECT_EQ(prepared.readable.size(), readable);
    expect_found(prepared, expected);

    // Readable positions 0 (first held), 21 (after a full chunk for three
    // accounts), 30 and the last one.
    for (const std::size_t at : {std::size_t{0}, std::size_t{21}, std::size_t{30}, readable - 1}) {
      SCOPED_TRACE(at);
      CompactBlock shortened = block;
      std::size_t r = 0;
      for (CompactTx& tx : shortened.vtx)
        for (CompactOutput& o : tx.outputs)
          if (readable_leaf(o) && r++ == at) o.ciphertext.resize(51);
      const PreparedBlock failed = prepare_block(chain::encode_block(shortened), ivks);
      ASSERT_TRUE(failed.failure);
      EXPECT_EQ(failed.failure_at, at);
      EXPECT_EQ(failed.readable.size(), at + 1);
      std::vector<Expected> before;
      for (const Expected& e : expected)
        if (e.readable < at) before.push_back(e);
      expect_found(failed, before);
      EXPECT_THROW(std::rethrow_exception(failed.failure), InternalFailure);
    }
  }
}

// Everything a prepared block holds, compared field by field.
void expect_same_prepared(const PreparedBlock& a, const PreparedBlock& e) {
  EXPECT_EQ(a.time, e.time);
  EXPECT_EQ(a.hash, e.hash);
  EXPECT_EQ(a.prevHash, e.prevHash);
  ASSERT_EQ(a.txs.size(), e.txs.size());
  for (std::size_t t = 0; t < e.txs.size(); ++t) {
    EXPECT_EQ(a.txs[t].index, e.txs[t].index);
    EXPECT_EQ(a.txs[t].txid, e.txs[t].txid);
    EXPECT_EQ(a.txs[t].num_spends, e.txs[t].num_spends);
    EXPECT_EQ(a.txs[t].num_outputs, e.txs[t].num_outputs);
    EXPECT_EQ(a.txs[t].spends_end, e.txs[t].spends_end);
    EXPECT_EQ(a.txs[t].readable_end, e.txs[t].readable_end);
  }
  EXPECT_EQ(a.txids, e.txids);
  ASSERT_EQ(a.spends.size(), e.spends.size());
  for (std::size_t i = 0; i < e.spends.size(); ++i) {
    EXPECT_EQ(a.spends[i].index, e.spends[i].index);
    EXPECT_EQ(a.spends[i].nf, e.spends[i].nf);
  }
  ASSERT_EQ(a.readable.size(), e.readable.size());
  for (std::size_t i = 0; i < e.readable.size(); ++i) {
    EXPECT_EQ(a.readable[i].node, e.readable[i].node);
    EXPECT_EQ(a.readable[i].index, e.readable[i].index);
  }
  ASSERT_EQ(a.found.size(), e.found.size());
  for (std::size_t i = 0; i < e.found.size(); ++i) {
    EXPECT_EQ(a.found[i].readable, e.found[i].readable);
    EXPECT_EQ(a.found[i].account, e.found[i].account);
    EXPECT_EQ(a.found[i].cmu, e.found[i].cmu);
    EXPECT_EQ(a.found[i].epk, e.found[i].epk);
    EXPECT_EQ(a.found[i].note, e.found[i].note);
    EXPECT_EQ(a.found[i].to, e.found[i].to);
  }
  EXPECT_EQ(static_cast<bool>(a.failure), static_cast<bool>(e.failure));
  if (e.failure) {
    EXPECT_EQ(a.failure_at, e.failure_at);
  }
}

// Consecutive blocks prepared together, as the read-ahead groups sparse
// blocks, must each hold exactly what the block prepared alone holds: its
// readable outputs and transactions, its notes credited to the first account
// in order, its own failure (a ciphertext too short to decrypt, at the
// block's first or a later output) and its own decode error, none of which
// may touch the blocks around it. Among the outputs are epks that decode but
// carry a torsion component (of order 2 or 8), which the batched subgroup
// check must refuse, one with a short ciphertext besides (never tried, so no
// failure).
TEST(BlockScanner, BlocksPreparedTogetherHoldWhatEachHoldsAlone) {
  const jubjub::EdwardsPoint order2 =
      jubjub::EdwardsPoint::from_extended_unchecked(fields::Fr::zero(), -fields::Fr::one(), fields::Fr::zero(),
                                                    fields::Fr::one());
  jubjub::EdwardsPoint order8;
  do {
    std::optional<jubjub::EdwardsPoint> p;
    while (!p) p = jubjub::EdwardsPoint::recover_from_y(fields::Fr::random(kvolt::test::random()), false);
    order8 = p->mul(fields::Fs::characteristic());
  } while (order8.doubled().doubled().is_zero());
  const auto with_torsion = [](CompactOutput& o, const jubjub::EdwardsPoint& t) {
    const auto bytes = (output_epk(o) + t).to_bytes();
    o.epk.assign(bytes.begin(), bytes.end());
  };

  std::vector<util::Bytes> encoded;
  notes::CommitmentTree tree;
  const auto add = [&](const std::vector<TxPlan>& plans, const std::function<void(CompactBlock&)>& edit) {
    chain::BuiltBlock built = build(plans, tree);
    tree = built.tree;
    if (edit) edit(built.block);
    encoded.push_back(chain::encode_block(built.block));
  };
  const auto tx = [](std::vector<util::Bytes> spends, std::vector<OutputPlan> outputs) {
    TxPlan plan;
    plan.spends = std::move(spends);
    plan.outputs = std::move(outputs);
    return plan;
  };
  const auto one = [&](OutputPlan o) { return std::vector<TxPlan>{tx({}, {std::move(o)})}; };
  for (std::uint32_t b = 0; b < 30; ++b) {
    switch (b % 10) {
      case 0:  // nothing at all
        add({}, nullptr);
        break;
      case 1:  // a spend alone, then a payment to account 0 among decoys
        add({tx({random_nf()}, {}), tx({}, {of_kind(Kind::Decoy), pay(0, b), of_kind(Kind::Decoy)})},
            nullptr);
        break;
      case 3:  // epks with torsion around a payment to account 1
        add({tx({}, {pay(1, b), pay(0, b), of_kind(Kind::Decoy), of_kind(Kind::BadEpk)})},
            [&](CompactBlock& block) {
              with_torsion(block.vtx[0].outputs[1], order2);
              with_torsion(block.vtx[0].outputs[2], order8);
              block.vtx[0].outputs[2].ciphertext.resize(10);
            });
        break;
      case 5:  // fails at its first readable output
        add(one(pay(1, b)), [](CompactBlock& block) { block.vtx[0].outputs[0].ciphertext.resize(51); });
        break;
      case 6:  // does not decode
        encoded.push_back(util::Bytes{0x08});
        break;
      case 8:  // fails after a payment
        add({tx({}, {pay(0, b), of_kind(Kind::Decoy), pay(1, b)})},
            [](CompactBlock& block) { block.vtx[0].outputs[1].ciphertext.resize(40); });
        break;
      default:
        add(one(b % 2 == 0 ? pay(b % 4 / 2, b) : of_kind(Kind::Decoy)), nullptr);
    }
  }
  const std::vector<util::ByteSpan> spans(encoded.begin(), encoded.end());

  for (const auto& which : std::vector<std::vector<std::uint32_t>>{{}, {1}, {0, 1}}) {
    SCOPED_TRACE(which.size());
    std::vector<fields::Fs> ivks;
    for (auto n : which) ivks.push_back(accounts()[n].xfvk.fvk.vk.ivk());
    const std::vector<BlockPreparation> together = prepare_blocks(spans, ivks);
    ASSERT_EQ(together.size(), encoded.size());
    std::size_t found = 0, failed = 0;
    for (std::size_t b = 0; b < encoded.size(); ++b) {
      SCOPED_TRACE(b);
      PreparedBlock alone;
      try {
        alone = prepare_block(encoded[b], ivks);
      } catch (const CompactDecodeError&) {
        ASSERT_TRUE(together[b].error);
        EXPECT_THROW(std::rethrow_exception(together[b].error), CompactDecodeError);
        continue;
      }
      ASSERT_FALSE(together[b].error);
      expect_same_prepared(together[b].block, alone);
      found += alone.found.size();
      failed += static_cast<bool>(alone.failure);
    }
    EXPECT_EQ(failed, which.empty() ? 0u : 6u);
    EXPECT_GE(found, which.empty() ? 0u : 6u);
  }
}

TEST(BlockScanner, BuilderEncodingDecodesToTheSameBlock) {
  std::vector<TxPlan> plans(2);
  plans[0].spends = {random_nf()};
  plans[0].outputs = {pay(0, 9), of_kind(Kind::BadEpk)};
  plans[1].outputs = {of_kind(Kind::Decoy)};
  notes::CommitmentTree empty;
  const chain::BuiltBlock built = build(plans, empty);
  const CompactBlock decoded = decode_compact_block(chain::encode_block(built.block));
  EXPECT_EQ(decoded.time, built.block.time);
  ASSERT_EQ(decoded.vtx.size(), 2u);
  for (std::size_t t = 0; t < 2; ++t) {
    EXPECT_EQ(decoded.vtx[t].index, t);
    EXPECT_EQ(decoded.vtx[t].hash, built.block.vtx[t].hash);
    ASSERT_EQ(decoded.vtx[t].outputs.size(), built.block.vtx[t].outputs.size());
    for (std::size_t o = 0; o < decoded.vtx[t].outputs.size(); ++o) {
      EXPECT_EQ(decoded.vtx[t].outputs[o].cmu, built.block.vtx[t].outputs[o].cmu);
      EXPECT_EQ(decoded.vtx[t].outputs[o].epk, built.block.vtx[t].outputs[o].epk);
      EXPECT_EQ(decoded.vtx[t].outputs[o].ciphertext, built.block.vtx[t].outputs[o].ciphertext);
    }
  }
  EXPECT_EQ(decoded.vtx[0].spends[0].nf, built.block.vtx[0].spends[0].nf);
}

}  // namespace
}  // namespace kvolt::compact
