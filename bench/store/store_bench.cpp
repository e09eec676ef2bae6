// Cost of the store's per-call pattern (open, query, close) on a wallet with
// many notes, and of the connection set-up alone.
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "store/init.hpp"
#include "store/queries.hpp"
#include "store/sqlite.hpp"
#include "support/temp_dir.hpp"

namespace {

// A wallet with blocks 1..1000 and notes notes, two per block, half spent.
class Wallet {
 public:
  explicit Wallet(int notes) {
    path = dir_.file("data.db");
    kvolt::store::init_data_database(path);
    // This connection closes when the constructor returns, so the benchmarks start with the rows
    // committed and open connections of their own.
    kvolt::store::Connection db(path);
    // One transaction around all the inserts; otherwise SQLite would commit each row separately,
    // making set-up with 20000 notes far slower.
    kvolt::store::Transaction tx(db);
    db.execute("INSERT INTO accounts VALUES (0, 'v', 'a')");
    auto block = db.prepare("INSERT INTO blocks (height, time, quorvel_tree) VALUES (?, 0, X'000000')");
    auto txn = db.prepare("INSERT INTO transactions (id_tx, txid, block, tx_index) VALUES (?, randomblob(32), ?, 0)");
    for (int h = 1; h <= 1000; ++h) {
      block.execute(h);
      txn.execute(h, h);
    }
    // In SQLite `||` yields text, so the cast is what stores the memo as a blob, of 2 + 510 = 512
    // bytes.
    auto note = db.prepare(
        "INSERT INTO received_notes (tx, output_index, account, diversifier, value, rcm, nf, is_change, memo, "
        "spent) VALUES (?, ?, 0, zeroblob(11), 1000, zeroblob(32), randomblob(32), 0, "
        "CAST(X'6869' || zeroblob(510) AS BLOB), ?)");
    for (int i = 0; i < notes; ++i) {
      // Notes go round the 1000 transactions: i = 0 and i = 1000 both land in transaction 1, with
      // i as output_index keeping the pairs distinct.
      int tx_id = 1 + i % 1000;
      if (i % 2 == 0) {
        note.execute(tx_id, i, nullptr);
      } else {
        // Spent by the last transaction inserted above, whose id_tx is 1000.
        note.execute(tx_id, i, 1000);
      }
    }
    tx.commit();
  }
  // Assigned in the constructor body because dir_ is declared later and is not yet constructed
  // when this member is initialised.
  std::string path;

 private:
  kvolt::test::TempDir dir_;
};

// The connection is scoped to the loop body, so each iteration times closing as well as opening.
void BM_OpenConnection(benchmark::State& state) {
  Wallet w(0);
  for (auto _ : state) {
    kvolt::store::Connection db(w.path);
    benchmark::DoNotOptimize(db.handle());
  }
}
BENCHMARK(BM_OpenConnection);

void BM_Balance(benchmark::State& state) {
  Wallet w(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kvolt::store::get_balance(w.path, 0));
}
BENCHMARK(BM_Balance)->Arg(1000)->Arg(20000);

void BM_VerifiedBalance(benchmark::State& state) {
  Wallet w(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kvolt::store::get_verified_balance(w.path, 0));
}
BENCHMARK(BM_VerifiedBalance)->Arg(1000)->Arg(20000);

void BM_ReceivedMemo(benchmark::State& state) {
  Wallet w(1000);
  for (auto _ : state) benchmark::DoNotOptimize(kvolt::store::get_received_memo_as_utf8(w.path, 500));
}
BENCHMARK(BM_ReceivedMemo);

}  // namespace
