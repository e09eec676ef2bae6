// Account set-up: the spending keys reach the caller or nothing is stored.
#include "bridge/accounts.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "store/init.hpp"
#include "store/store_fixture.hpp"
#include "support/test_support.hpp"

namespace kvolt::bridge {
namespace {

using store::test::raw_value;

TEST(InitAccounts, NothingIsStoredUnlessTheKeysAreHandedOver) {
  store::test::TempDir dir;
  const std::string db = dir.file("data.db");
  store::init_data_database(db);
  const util::Bytes seed(32, 7);

  // The host failing to take the keys (an out-of-memory error building the
  // Java array) leaves the table empty, so the call can be repeated.
  EXPECT_THROW(init_accounts(db, seed, 2, [](const auto&) { throw std::runtime_error("no room"); }),
               std::runtime_error);
  EXPECT_EQ(raw_value(db, "SELECT COUNT(*) FROM accounts"), "0");

  std::vector<std::string> handed;
  const std::vector<std::string> keys = init_accounts(db, seed, 2, [&](const auto& k) {
    handed = k;
    EXPECT_EQ(raw_value(db, "SELECT COUNT(*) FROM accounts"), "0");  // not yet committed
  });
  EXPECT_EQ(handed, keys);
  EXPECT_EQ(keys.size(), 2u);
  EXPECT_EQ(raw_value(db, "SELECT COUNT(*) FROM accounts"), "2");
}

TEST(InitAccounts, CountLimitAndFullTableAreRefusedFirst) {
  store::test::TempDir dir;
  const std::string db = dir.file("data.db");
  store::init_data_database(db);
  const util::Bytes seed(32, 7);
  EXPECT_EQ(test::error_of([&] { init_accounts(db, seed, kMaxAccounts + 1); }),
            "the number of accounts must be at most 1000");
  EXPECT_EQ(raw_value(db, "SELECT COUNT(*) FROM accounts"), "0");
  init_accounts(db, seed, 1);
  bool handed = false;
  EXPECT_EQ(test::error_of([&] { init_accounts(db, seed, 3, [&](const auto&) { handed = true; }); }),
            "accounts table is not empty");
  EXPECT_FALSE(handed);
}

}  // namespace
}  // namespace kvolt::bridge
