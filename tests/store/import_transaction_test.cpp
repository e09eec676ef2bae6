// Memos of received notes from the full transactions the host fetched.
#include "store/import_transaction.hpp"

#include <gtest/gtest.h>

#include "block_builder.hpp"
#include "chain_cache.hpp"
#include "keys/key_encoding.hpp"
#include "primitives/sha256.hpp"
#include "store/init.hpp"
#include "store/queries.hpp"
#include "store/scan_loop.hpp"
#include "store_fixture.hpp"
#include "support/commitment_only_prover.hpp"
#include "support/test_support.hpp"
#include "support/wallet_fixtures.hpp"
#include "transaction/builder.hpp"
#include "transaction/sighash.hpp"
#include "util/hex.hpp"
#include "support/seeded_random.hpp"

namespace kvolt::store {
namespace {

using kvolt::test::Account;
using kvolt::test::error_of;

constexpr std::int32_t kCheckpoint = 500;

notes::Memo memo_of(const std::string& text) {
  return notes::Memo::from_bytes(util::ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// A wallet of two accounts that has scanned one mined transaction paying
// both (and a stranger), built by another wallet with real note encryption.
class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    init_data_database(db);
    std::vector<AccountKeys> stored;
    for (const Account& a : accounts)
      stored.push_back({keys::encode_extended_full_viewing_key(keys::kExtendedFullViewingKeyHrp, a.xfvk),
                        keys::encode_payment_address(keys::kPaymentAddressHrp, a.address)});
    init_accounts_table(db, stored);
    init_blocks_table(db, kCheckpoint, 1700000000, util::Bytes{0, 0, 0});

    const Account sender = kvolt::test::account(42, 0);
    transaction::Builder b(kCheckpoint + 1);
    for (const auto& o : kvolt::test::notes_for(sender, {1000000}))
      b.add_spend(sender.xsk, sender.address.diversifier, o.note, o.witness);
    b.add_output(sender.xfvk.fvk.ovk, accounts[0].address, 1000, memo_of("rent for March"));
    b.add_output(sender.xfvk.fvk.ovk, kvolt::test::account(43, 0).address, 5000, memo_of("not yours"));
    b.add_output(sender.xfvk.fvk.ovk, accounts[1].address, 2000, memo_of("invoice 17"));
    kvolt::test::CommitmentOnlyProver prover;
    raw = b.build(transaction::kQuorvelBranchId, prover).transaction.bytes();

    chain::ChainCache cache(cache_path);
    cache.init(chain::ChainTip{kCheckpoint, 1700000000, {}});
    chain::TxPlan mined;
    mined.raw = raw;
    cache.add_block(1700000075, {mined}, kvolt::test::random());
    scan_cached_blocks(cache_path, db);
    ASSERT_EQ(test::raw_value(db, "SELECT COUNT(*) FROM received_notes WHERE memo IS NULL"), "2");
  }

  // The memo text of account a's note.
  std::string memo(int a) {
    return get_received_memo_as_utf8(db, std::stoll(test::raw_value(
                                             db, "SELECT id_note FROM received_notes WHERE account = " +
                                                     std::to_string(a))));
  }

  test::TempDir dir;
  std::string db = dir.file("data.db");
  std::string cache_path = dir.file("cache.db");
  std::vector<Account> accounts = {kvolt::test::account(41, 0), kvolt::test::account(41, 1)};
  util::Bytes raw;
};

TEST_F(ImportTest, StoresTheMemoOfEveryAccountPaidOnce) {
  // What the host is told to fetch: this transaction, once, in display order.
  EXPECT_EQ(transactions_without_memos(db),
            std::vector<std::string>{util::to_hex_reversed(primitives::double_sha256(raw))});
  EXPECT_EQ(import_full_transaction(db, raw), 2u);
  EXPECT_EQ(transactions_without_memos(db), std::vector<std::string>{});
  EXPECT_EQ(memo(0), "rent for March");
  EXPECT_EQ(memo(1), "invoice 17");
  EXPECT_EQ(test::raw_value(db, "SELECT lower(hex(raw)) FROM transactions"), kvolt::test::to_hex(raw));
  const auto after = test::dump(db);
  EXPECT_EQ(import_full_transaction(db, raw), 0u);
  EXPECT_EQ(test::dump(db), after);
}

TEST_F(ImportTest, TransactionsTheWalletDoesNotKnowChangeNothing) {
  const auto before = test::dump(db);
  util::Bytes tampered = raw;
  tampered[tampered.size() / 2] ^= 1;  // inside a ciphertext: still parses, another txid
  EXPECT_EQ(import_full_transaction(db, tampered), 0u);
  EXPECT_EQ(test::dump(db), before);
}

TEST_F(ImportTest, BytesThatDoNotParseAreRefused) {
  const auto before = test::dump(db);
  for (std::size_t n = 0; n < raw.size(); ++n) {
    const std::string e = error_of([&] { import_full_transaction(db, util::ByteSpan(raw).first(n)); });
    ASSERT_FALSE(e.empty()) << "prefix of " << n << " bytes accepted";
  }
  util::Bytes longer = raw;
  longer.push_back(0);
  EXPECT_EQ(error_of([&] { import_full_transaction(db, longer); }), "trailing bytes after transaction");
  util::Bytes v3 = raw;
  v3[0] = 3;
  EXPECT_FALSE(error_of([&] { import_full_transaction(db, v3); }).empty());
  EXPECT_EQ(test::dump(db), before);
}

// A note row that does not match the output at its index (a database edited
// by hand, or a bug) is refused and nothing of the call is stored.
TEST_F(ImportTest, ANoteThatIsNotItsOutputIsRefused) {
  // Outputs are shuffled: the first index that holds none of the wallet's
  // notes is the stranger's or the sender's change.
  int foreign = 0;
  while (test::raw_value(db, "SELECT COUNT(*) FROM received_notes WHERE output_index = " +
                                 std::to_string(foreign)) != "0")
    ++foreign;
  struct Case {
    std::string edit;
    const char* why;
  };
  const Case cases[] = {
      {"UPDATE received_notes SET output_index = " + std::to_string(foreign) + " WHERE account = 1",
       "it does not decrypt with the account's viewing key"},
      {"UPDATE received_notes SET value = value + 1 WHERE account = 1", "it decrypts to another note"},
      {"UPDATE received_notes SET rcm = zeroblob(32) WHERE account = 0", "it decrypts to another note"},
      {"UPDATE received_notes SET output_index = 7 WHERE account = 1", "the transaction has 4 outputs"},
  };
  for (const Case& c : cases) {
    test::TempDir copy_dir;
    const std::string copy = copy_dir.file("copy.db");
    std::filesystem::copy_file(db, copy);
    test::raw_sql(copy, c.edit);
    const auto before = test::dump(copy);
    const std::string e = error_of([&] { import_full_transaction(copy, raw); });
    EXPECT_EQ(e.rfind("received note ", 0), 0u) << c.edit << ": " << e;
    EXPECT_NE(e.find(c.why), std::string::npos) << c.edit << ": " << e;
    EXPECT_EQ(test::dump(copy), before) << c.edit;
  }
}

}  // namespace
}  // namespace kvolt::store
