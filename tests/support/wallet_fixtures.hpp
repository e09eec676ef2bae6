// Accounts and owned notes for tests that spend: keys derived from a fixed
// seed, and notes paid to an account's default address together with their
// witnesses in one commitment tree.
#pragma once

#include <vector>

#include "keys/diversifier_search.hpp"
#include "keys/extended_key.hpp"
#include "notes/commitment_tree.hpp"
#include "notes/incremental_witness.hpp"
#include "notes/note.hpp"
#include "support/seeded_random.hpp"

namespace kvolt::test {

using fields::Fs;

struct Account {
  keys::ExtendedSpendingKey xsk;
  keys::ExtendedFullViewingKey xfvk;
  keys::PaymentAddress address;
};

inline Account account(std::uint8_t seed_byte, std::uint32_t n) {
  util::Bytes seed(32, seed_byte);
  Account a;
  a.xsk = keys::account_spending_key(seed, n);
  a.xfvk = keys::ExtendedFullViewingKey::from_spending_key(a.xsk);
  a.address = keys::default_address(a.xfvk).address;
  return a;
}

struct OwnedNote {
  notes::Note note;
  notes::IncrementalWitness witness;
};

// Notes of the given values paid to a, appended to one tree after a few
// foreign leaves; every witness is brought up to the final tree.
inline std::vector<OwnedNote> notes_for(const Account& a, std::vector<std::uint64_t> values) {
  notes::CommitmentTree tree;
  for (std::uint64_t i = 1; i <= 3; ++i) tree.append(notes::Node::from_fr(fields::Fr::from_u64(i)));
  std::vector<OwnedNote> out;
  static SeededRandom rng(0x6e6f);  // the notes' rcm
  for (std::uint64_t v : values) {
    notes::Note note = *notes::create_note(a.address, v, Fs::random(rng));
    notes::Node leaf = notes::Node::from_fr(note.cm());
    for (OwnedNote& o : out) o.witness.append(leaf);
    tree.append(leaf);
    out.push_back({note, notes::IncrementalWitness::from_tree(tree)});
  }
  return out;
}

}  // namespace kvolt::test
