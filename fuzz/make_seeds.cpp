// Writes a starting corpus for each harness under <dir>/<harness>/: valid
// encodings the mutations can start from (keys of a fixed seed, trees and
// witnesses of a few leaves, group generators, a small parameter file, a
// transaction with one spend and one output) and the compact blocks of the
// scan-basic block cache among the test vectors.
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bls12_381/g1.hpp"
#include "bls12_381/g2.hpp"
#include "circuit/constraint_system.hpp"
#include "parallel/worker_pool.hpp"
#include "groth16/parameters.hpp"
#include "groth16/setup.hpp"
#include "keys/diversifier_search.hpp"
#include "keys/extended_key.hpp"
#include "keys/key_encoding.hpp"
#include "notes/commitment_tree.hpp"
#include "notes/incremental_witness.hpp"
#include "transaction/serialize.hpp"

namespace {

using namespace kvolt;
namespace fs = std::filesystem;

// Set once from argv[1] at the start of main; put joins every path onto it, so nothing may be
// written before that.
fs::path root;
// Shared by all harness directories, so seed numbers run on across them. Adding or moving a put
// call renames every later seed.
int counter = 0;

// With with_selector set, the file is the selector byte followed by body, the layout of harnesses
// that take their first byte as a case choice. Otherwise the file is body alone and selector is
// ignored.
void put(const std::string& harness, std::uint8_t selector, std::span<const std::uint8_t> body, bool with_selector = true) {
  fs::create_directories(root / harness);
  std::ofstream out(root / harness / ("seed-" + std::to_string(counter++)), std::ios::binary);
  if (with_selector) out.put(static_cast<char>(selector));
  out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
}
void put_text(const std::string& harness, std::uint8_t selector, const std::string& text) {
  put(harness, selector, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// w * w = x, with x public: the smallest circuit with an input, an auxiliary
// variable and a constraint.
struct SquareCircuit final : circuit::Circuit {
  void synthesize(circuit::ConstraintSystem& cs) const override {
    // The assignment satisfies the constraint: w = 3, x = 9 and 3 * 3 = 9.
    const auto x = cs.alloc_input("x", [] { return fields::Fr::from_u64(9); });
    const auto w = cs.alloc("w", [] { return fields::Fr::from_u64(3); });
    cs.enforce("square", circuit::LinearCombination::of(w), circuit::LinearCombination::of(w),
               circuit::LinearCombination::of(x));
  }
};

// Every row of the vector cache's compactblocks table, as one seed each.
bool put_cache_blocks(const fs::path& cache) {
  sqlite3* db = nullptr;
  // The && chain skips the query if the open fails. Cleanup below still runs on every path: SQLite
  // can hand back a handle from a failed open, and finalizing a null statement does nothing.
  bool ok = sqlite3_open_v2(cache.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
  sqlite3_stmt* rows = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "SELECT data FROM compactblocks ORDER BY height", -1, &rows, nullptr) == SQLITE_OK;
  int count = 0;
  while (ok && sqlite3_step(rows) == SQLITE_ROW) {
    // The blob belongs to SQLite and lasts only until the next step or finalize, so put writes it
    // out within this iteration.
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(rows, 0));
    put("compact_block", 0, {data, static_cast<std::size_t>(sqlite3_column_bytes(rows, 0))}, false);
    ++count;
  }
  sqlite3_finalize(rows);
  sqlite3_close(db);
  if (!ok || count == 0) std::fprintf(stderr, "no compact blocks read from %s\n", cache.c_str());
  return ok && count > 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_ROOT\n", argv[0]);
    return 2;
  }
  root = argv[1];

  std::vector<std::uint8_t> seed(32);
  for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i);
  // One derivation chain, spending key to viewing key to default address, supplies all key, Jubjub
  // point and transaction seeds below.
  const auto xsk = keys::account_spending_key(seed, 0);
  const auto xfvk = keys::ExtendedFullViewingKey::from_spending_key(xsk);
  const keys::PaymentAddress address = keys::default_address(xfvk).address;

  put_text("key_text", 0, keys::encode_payment_address(keys::kPaymentAddressHrp, address));
  put_text("key_text", 1, keys::encode_extended_full_viewing_key(keys::kExtendedFullViewingKeyHrp, xfvk));
  put_text("key_text", 2, keys::encode_extended_spending_key(keys::kExtendedSpendingKeyHrp, xsk));
  // The same address text as for selector 0, here sent to the raw Bech32 case.
  put_text("key_text", 3, keys::encode_payment_address(keys::kPaymentAddressHrp, address));

  put("key_bytes", 0, address.to_bytes());
  put("key_bytes", 1, xfvk.fvk.to_bytes());
  put("key_bytes", 2, xsk.expanded_key.to_bytes());
  put("key_bytes", 3, xfvk.to_bytes());
  put("key_bytes", 4, xsk.to_bytes());

  put("jubjub_point", 0, address.pk_d.to_bytes(), false);
  put("jubjub_point", 0, xfvk.fvk.vk.ak.to_bytes(), false);
  // The neutral element has x = 0, the case where the decoder accepts either sign bit.
  put("jubjub_point", 0, jubjub::EdwardsPoint::zero().to_bytes(), false);

  put("bls_point", 0, bls12_381::G1Affine::generator().encode_compressed());
  put("bls_point", 1, bls12_381::G1Affine::generator().encode_uncompressed());
  put("bls_point", 2, bls12_381::G2Affine::generator().encode_compressed());
  put("bls_point", 3, bls12_381::G2Affine::generator().encode_uncompressed());
  put("bls_point", 0, bls12_381::G1Affine::zero().encode_compressed());
  put("bls_point", 3, bls12_381::G2Affine::zero().encode_uncompressed());

  notes::CommitmentTree tree;
  put("tree_witness", 0, tree.to_bytes());
  std::vector<notes::IncrementalWitness> witnesses;
  for (std::uint8_t i = 1; i <= 6; ++i) {
    notes::Node leaf;
    leaf.repr[0] = i;
    tree.append(leaf);
    // Earlier witnesses take the new leaf before the new witness joins the list. That one is built
    // from a tree already holding the leaf, so appending to it as well would count the leaf twice.
    for (auto& w : witnesses) w.append(leaf);
    witnesses.push_back(notes::IncrementalWitness::from_tree(tree));
    put("tree_witness", 0, tree.to_bytes());
  }
  // Written after the loop, so the witnesses differ in progress: the first has seen five later
  // leaves, the last none.
  for (const auto& w : witnesses) put("tree_witness", 1, w.to_bytes());

  const parallel::WorkerPool pool(1);
  groth16::SeededRandom::Seed params_seed{};
  params_seed[0] = 7;
  util::ByteWriter params;
  groth16::write_proving_parameters(groth16::generate_parameters(SquareCircuit{}, params_seed, pool), params);
  put("parameters", 0, params.bytes());
  // The same file with another read size: selector 0 gives 1-byte pieces, 200 gives pieces of up
  // to 201 bytes.
  put("parameters", 200, params.bytes());

  transaction::TransactionData tx;
  tx.expiry_height = 1020;
  tx.value_balance = 10000;
  transaction::SpendDescription spend;
  // Points borrowed from the keys are valid encodings, which is enough for parsing; the harness
  // verifies no proof or signature.
  spend.cv = address.pk_d;
  spend.rk = xfvk.fvk.vk.ak;
  spend.spend_auth_sig = transaction::Signature{};
  tx.shielded_spends.push_back(spend);
  transaction::OutputDescription output;
  output.cv = address.pk_d;
  output.ephemeral_key = address.pk_d;
  tx.shielded_outputs.push_back(output);
  tx.binding_sig = transaction::Signature{};
  util::ByteWriter tx_bytes;
  transaction::write(tx, tx_bytes);
  put("transaction", 0, tx_bytes.bytes(), false);
  transaction::TransactionData empty;
  util::ByteWriter empty_bytes;
  transaction::write(empty, empty_bytes);
  put("transaction", 0, empty_bytes.bytes(), false);

  // An unreadable or empty cache gives exit status 1, though all the seeds above are already
  // written.
  return put_cache_blocks(fs::path(KVOLT_VECTORS_DIR) / "scan-basic.cache.db") ? 0 : 1;
}
