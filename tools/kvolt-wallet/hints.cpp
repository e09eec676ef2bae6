/*
 * Turns a failure's text, or the state of the wallet database, into advice for the user. Two hints
 * ask the database through count_of, where -1 means the question could not be answered and leads
 * to no hint; the other two only match the error's text, so they depend on the wording of messages
 * raised elsewhere. An empty string tells with_hint to rethrow the original error unchanged.
 */
#include "hints.hpp"

#include <filesystem>
#include <regex>
#include <system_error>

#include "store/sqlite.hpp"

namespace kvolt::wallet_cli {

namespace {

// The single integer `sql` gives over the existing database at path, or -1
// when there is no such file or the query fails.
std::int64_t count_of(const std::string& path, const char* sql) {
  std::error_code ec;
  // Tested before Connection is constructed, so a mistyped path is never opened; the error_code
  // overload keeps a failing lookup from throwing.
  if (!std::filesystem::is_regular_file(path, ec)) return -1;
  try {
    store::Connection db(path);
    store::Statement q = db.prepare(sql);
    store::Rows rows = q.query();
    return rows.next() ? rows.get_int64(0) : -1;
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace

std::string account_hint(const std::string& path, std::uint32_t account) {
  const std::int64_t accounts = count_of(path, "SELECT count(*) FROM accounts");
  // The -1 of count_of is ruled out first, then account is compared as a 64-bit signed value. With
  // 2 accounts, account 1 gives no hint and account 2 gives "0 to 1".
  if (accounts < 0 || account < accounts) return "";
  if (accounts == 0) return "the wallet has no accounts: kvolt-wallet init --db DATA --seed HEX --accounts N makes them";
  return "the wallet has no account " + std::to_string(account) + ": its accounts are 0 to " +
         std::to_string(accounts - 1) + ", made by init --accounts " + std::to_string(accounts);
}

std::string checkpoint_hint(const std::string& path) {
  // Only an empty table earns the hint: -1, for a database that cannot be queried, also differs
  // from 0.
  if (count_of(path, "SELECT count(*) FROM blocks") != 0) return "";
  return "the wallet has no checkpoint: run kvolt-wallet checkpoint --db DATA --height H --time T [--tree HEX] "
         "first, H being the height just below the cache's first block";
}

std::string chain_break_hint(const std::string& error, const std::string& cache, const std::string& path) {
  static const std::regex broken("block (\\d+) does not connect");
  static const std::regex rewind("rewind to height (\\d+)");
  std::smatch at;
  if (!std::regex_search(error, at, broken)) return "";
  std::smatch to;
  // The error names a rewind height only in some cases; without one there is no height to put in a
  // command, so the advice is to replace blocks and scan again.
  if (!std::regex_search(error, to, rewind)) {
    return "the chain was reorganised below block " + at[1].str() + ", but the blocks of " + cache +
           " below it still hold the branch the wallet scanned: replace them with the new branch's and scan again, "
           "which then names the height to roll back to";
  }
  return "the chain was reorganised below block " + at[1].str() + ": run kvolt-wallet rewind --db " + path +
         " --height " + to[1].str() + ", replace the blocks of " + cache + " above height " + to[1].str() +
         " with the new branch's, and scan again";
}

std::string send_hint(const std::string& error) {
  if (error.find("parameter file") != std::string::npos || error.find("parameters file") != std::string::npos) {
    return "this project has no fetch-params: the build makes both files in build/params/ (target "
           "kvolt_params_files); remake them with kvolt-params --out-dir DIR and compare b2sum's digests with "
           "the README's";
  }
  // Matching as far as "(have " keeps the hint to texts that show the figure it explains.
  if (error.find("Insufficient balance (have ") != std::string::npos) {
    return "\"have\" is the verified balance: unspent notes with at least 10 confirmations (kvolt-wallet balance "
           "shows it as \"verified\")";
  }
  return "";
}

}  // namespace kvolt::wallet_cli
