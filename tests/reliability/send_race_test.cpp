// Sends racing other writers, in child processes: a send held between proving
// and storing (the store's test seam) while a scan records a spend of its
// note, or while another send takes the same note. The held send must store
// nothing and say to retry; the chain's spent mark stays.
#include <gtest/gtest.h>
#include <unistd.h>

#include "block_builder.hpp"
#include "chain_cache.hpp"
#include "keys/key_encoding.hpp"
#include "scan_process.hpp"
#include "store/init.hpp"
#include "store/queries.hpp"
#include "store/scan_loop.hpp"
#include "store/send.hpp"
#include "support/commitment_only_prover.hpp"
#include "support/wallet_fixtures.hpp"
#include "transaction/sighash.hpp"
#include "util/hex.hpp"
#include "wallet_snapshot.hpp"
#include "support/seeded_random.hpp"

namespace kvolt::reliability {
namespace {

constexpr std::int32_t kCheckpoint = 500;

// A send in a child process that stops after proving until released.
class HeldSend {
 public:
  HeldSend(const std::string& db, const kvolt::test::Account& from, std::int64_t value) {
    if (pipe(ready_) != 0 || pipe(go_) != 0) throw std::runtime_error("pipe failed");
    child_ = std::make_unique<ChildProcess>([&] {
      close(ready_[0]);
      close(go_[1]);
      store::set_before_store_hook_for_testing([this] {
        const char c = 'p';
        if (write(ready_[1], &c, 1) != 1) _exit(5);
        char g;
        while (read(go_[0], &g, 1) > 0) {
        }
      });
      kvolt::test::CommitmentOnlyProver prover;
      store::send_to_address(db, transaction::kQuorvelBranchId, prover, 0, from.xsk,
                             kvolt::test::account(9, 0).address, value, notes::Memo::empty());
    });
    close(ready_[1]);
    close(go_[0]);
  }
  ~HeldSend() {
    close(ready_[0]);
    if (go_[1] >= 0) close(go_[1]);
  }

  // True once the child has proved and waits; false when it ended before.
  bool proved() {
    char c;
    return read(ready_[0], &c, 1) == 1;
  }

  // Lets the child store and returns how it ended.
  ScanOutcome release() {
    close(go_[1]);
    go_[1] = -1;
    return child_->wait();
  }

 private:
  int ready_[2] = {-1, -1};
  int go_[2] = {-1, -1};
  std::unique_ptr<ChildProcess> child_;
};

class SendRace : public ::testing::Test {
 protected:
  void SetUp() override {
    store::init_data_database(db);
    store::AccountKeys keys{
        keys::encode_extended_full_viewing_key(keys::kExtendedFullViewingKeyHrp, alice.xfvk),
        keys::encode_payment_address(keys::kPaymentAddressHrp, alice.address)};
    store::init_accounts_table(db, std::span<const store::AccountKeys>(&keys, 1));
    store::init_blocks_table(db, kCheckpoint, 1700000000, util::Bytes{0, 0, 0});
    chain::ChainCache(cache).init(chain::ChainTip{kCheckpoint, 1700000000, {}});
    chain::TxPlan pay;
    pay.outputs = {chain::OutputPlan{chain::OutputPlan::Kind::Payment, alice.address, 50000}};
    add_block({pay});
    for (int i = 0; i < 10; ++i) add_block({});
    store::scan_cached_blocks(cache, db);
  }

  void add_block(const std::vector<chain::TxPlan>& plans) {
    chain::ChainCache c(cache);
    c.add_block(c.tip().time + 75, plans, kvolt::test::random());
  }

  std::string one(const std::string& sql) { return raw_sql(db, sql).at(0); }

  TempDir dir;
  std::string db = dir.file("data.db");
  std::string cache = dir.file("cache.db");
  kvolt::test::Account alice = kvolt::test::account(21, 0);
};

TEST_F(SendRace, AScanRecordingTheSpendWinsOverAHeldSend) {
  HeldSend send(db, alice, 20000);
  ASSERT_TRUE(send.proved());
  // Meanwhile the chain spends the note (another device with the same key)
  // and a scan records it.
  chain::TxPlan spend;
  spend.spends = {*util::from_hex(one("SELECT hex(nf) FROM received_notes"))};
  add_block({spend});
  store::scan_cached_blocks(cache, db);
  const std::string mined_mark = one("SELECT spent FROM received_notes");
  ASSERT_EQ(one("SELECT block FROM transactions WHERE id_tx = " + mined_mark), std::to_string(kCheckpoint + 12));

  const ScanOutcome o = send.release();
  EXPECT_EQ(o.exit_code, 3);
  EXPECT_EQ(o.message, store::kSendRaced);
  EXPECT_EQ(one("SELECT spent FROM received_notes"), mined_mark);
  EXPECT_EQ(one("SELECT COUNT(*) FROM transactions WHERE raw IS NOT NULL"), "0");
  EXPECT_EQ(one("SELECT COUNT(*) FROM sent_notes"), "0");
  EXPECT_EQ(store::get_balance(db, 0), 0);
}

TEST_F(SendRace, OfTwoSendsOfOneNoteOnlyTheFirstToStoreSucceeds) {
  HeldSend first(db, alice, 20000);
  HeldSend second(db, alice, 30000);
  ASSERT_TRUE(first.proved());
  ASSERT_TRUE(second.proved());  // both selected the one note
  const ScanOutcome a = second.release();
  EXPECT_EQ(a.exit_code, 0) << a.message;
  const ScanOutcome b = first.release();
  EXPECT_EQ(b.exit_code, 3);
  EXPECT_EQ(b.message, store::kSendRaced);
  EXPECT_EQ(one("SELECT COUNT(*) FROM transactions WHERE raw IS NOT NULL"), "1");
  EXPECT_EQ(one("SELECT COUNT(*) FROM sent_notes"), "1");
  EXPECT_EQ(one("SELECT value FROM sent_notes"), "30000");
  EXPECT_EQ(one("SELECT spent FROM received_notes"),
            one("SELECT id_tx FROM transactions WHERE raw IS NOT NULL"));
}

TEST_F(SendRace, ASendWhoseAnchorBlockWasReplacedStoresNothing) {
  HeldSend send(db, alice, 20000);
  ASSERT_TRUE(send.proved());
  // The anchor block (target 512 - 10) as a rollback and rescan of another
  // branch would leave it: another tree.
  raw_sql(db, "UPDATE blocks SET quorvel_tree = X'010000' WHERE height = 502");
  const ScanOutcome o = send.release();
  EXPECT_EQ(o.message, store::kSendRaced);
  EXPECT_EQ(one("SELECT COUNT(*) FROM transactions WHERE raw IS NOT NULL"), "0");
  EXPECT_EQ(one("SELECT COUNT(*) FROM received_notes WHERE spent IS NULL"), "1");
}

}  // namespace
}  // namespace kvolt::reliability
