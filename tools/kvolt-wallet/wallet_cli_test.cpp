// kvolt-wallet run as a program over temporary databases, plus the two
// progress helpers it is built from.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "keys/extended_key.hpp"
#include "keys/key_encoding.hpp"
#include "notes/commitment_tree.hpp"
#include "notes/memo.hpp"
#include "store/sqlite.hpp"
#include "reporting_prover.hpp"
#include "scan_progress.hpp"
#include "stored_transaction.hpp"
#include "support/commitment_only_prover.hpp"
#include "support/run_program.hpp"
#include "support/sqlite_rows.hpp"
#include "support/temp_dir.hpp"
#include "support/test_support.hpp"
#include "support/wallet_fixtures.hpp"
#include "transaction/builder.hpp"
#include "transaction_check.hpp"
#include "util/hex.hpp"
#include "verifying_key_file.hpp"

namespace kvolt::wallet_cli {
namespace {

namespace fs = std::filesystem;

// The seed and accounts of the scan-basic vectors.
constexpr const char* kSeed = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
// The addresses init has to derive from kSeed for accounts 0 and 1. Tests also hand them to
// kvolt-chain as payees, so the wallet finds those payments when it scans.
constexpr const char* kAddress0 =
    "ktestquorvel1wr2lv0g7aze3xppvq3ukk5um5pwwp2dqtk2tscefl6e3e6vq203nfvxuq7408art94td5sh0mk2";
constexpr const char* kAddress1 =
    "ktestquorvel18rw4vhjlkcmrmezur7sdhgsz4nkxcf5krtr64allmzzavxacedsuuxwuu6080m0qqck3jt66e8q";

using Outcome = kvolt::test::ProgramRun;

// Every command runs as a new process, so what one step leaves for the next is only what it stored
// in the database files. GoogleTest builds a new fixture for each test, which gives each its own
// directory.
class WalletProgram : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_.file(name); }

  // Runs kvolt-wallet with args (already shell-quoted where needed), feeding
  // `input` on standard input.
  Outcome wallet(const std::string& args, const std::string& input = "") const {
    return kvolt::test::run_program(std::string(KVOLT_WALLET_EXE) + " " + args, input);
  }

  kvolt::test::TempDir dir_;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Has to match checkpoint_hint to the letter, with the "hint: " that with_hint puts in front and
// the final newline, because it is used in comparisons of the whole of standard error or its end.
const std::string kNoCheckpointHint =
    "hint: the wallet has no checkpoint: run kvolt-wallet checkpoint --db DATA --height H --time T [--tree HEX] "
    "first, H being the height just below the cache's first block\n";

// One database goes through its stages in order: accounts without a checkpoint, then a checkpoint,
// then queries that succeed. The error cases rely on the first stage, so the checkpoint must not
// move above them.
TEST_F(WalletProgram, InitCheckpointQueriesAndTheirErrors) {
  const std::string db = path("data.db");
  const std::string d = "--db " + db;

  Outcome r = wallet("init " + d + " --seed " + kSeed + " --accounts 2");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string("account 0 address ") + kAddress0 + "\naccount 1 address " + kAddress1 + "\n");
  // Without --show-spending-keys, neither stream may carry an encoded spending key.
  EXPECT_FALSE(contains(r.out + r.err, "secret-extended-key"));

  // Errors carry the native methods' texts and prefixes, and exit 1.
  struct Case {
    std::string args;
    std::string err;
  };
  // All cases share the database made above, so each must fail without changing it. The time
  // 4294967296 is 2^32, one more than a u32 holds. Account -1 is refused as an argument and gets
  // no hint, while account 2 is well formed but absent and gets one.
  const std::vector<Case> errors = {
      {"init " + d + " --seed " + kSeed + " --accounts 1",
       "kvolt-wallet: Error while initializing accounts: accounts table is not empty\n"},
      {"init " + d + " --seed " + kSeed + " --accounts -1", "kvolt-wallet: accounts argument must be positive\n"},
      {"balance " + d + " --account 0",
       "kvolt-wallet: Error while fetching verified balance: Must scan blocks first\n" + kNoCheckpointHint},
      {"checkpoint " + d + " --height 1000 --time 4294967296", "kvolt-wallet: time argument must fit in a u32\n"},
      {"address " + d + " --account 2",
       "kvolt-wallet: Error while fetching address: query returned no rows\n"
       "hint: the wallet has no account 2: its accounts are 0 to 1, made by init --accounts 2\n"},
      {"keys " + d + " --account 2",
       "kvolt-wallet: no account 2\nhint: the wallet has no account 2: its accounts are 0 to 1, made by init --accounts 2\n"},
      {"keys " + d + " --account 1 --show-spending-key --seed 00", "kvolt-wallet: the seed does not give account 1's keys\n"},

      {"address " + d + " --account -1", "kvolt-wallet: account argument must be positive\n"},
      {"memo " + d + " --received 1", "kvolt-wallet: Error while fetching memo: query returned no rows\n"},
  };
  for (const Case& c : errors) {
    r = wallet(c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    // The whole text is compared, so a hint that appears where none is due also fails the case.
    EXPECT_EQ(r.err, c.err) << c.args;
    // The keys command is exempt from the empty-output rule; what it prints is compared further
    // down.
    if (!c.args.starts_with("keys")) {
      EXPECT_EQ(r.out, "") << c.args;
    }
  }

  // Commands that only read never create a database for a mistyped path.
  const std::string missing = path("typo.db");
  // In the scan entry the cache is the missing file and the wallet database exists, so the error
  // must name the cache's path.
  for (const std::string& args : {"balance --db " + missing + " --account 0", "address --db " + missing + " --account 0",
                                  "keys --db " + missing + " --account 0", "memo --db " + missing + " --sent 1",
                                  "scan --cache " + missing + " " + d}) {
    r = wallet(args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_EQ(r.err, "kvolt-wallet: no database at " + missing + "\n") << args;
    // SQLite's default is to create a file that is opened but absent, which would turn a typing
    // mistake into an empty wallet.
    EXPECT_FALSE(fs::exists(missing)) << args;
  }

  // An account's viewing key, and on request its spending key again.
  const util::Bytes seed = test::from_hex(kSeed);
  // The expected keys are computed with the key library from the same seed, not copied from the
  // program's output.
  const std::string xfvk1 = keys::encode_extended_full_viewing_key(
      keys::kExtendedFullViewingKeyHrp, keys::ExtendedFullViewingKey::from_spending_key(keys::account_spending_key(seed, 1)));
  const std::string xsk1 =
      keys::encode_extended_spending_key(keys::kExtendedSpendingKeyHrp, keys::account_spending_key(seed, 1));
  r = wallet("keys " + d + " --account 1");
  EXPECT_EQ(r.out, "account 1 viewing key " + xfvk1 + "\n") << r.err;
  // Standard input is fed by the test here and is no terminal, so the seed is simply the first
  // line read, without a prompt.
  r = wallet("keys " + d + " --account 1 --show-spending-key --seed -", std::string(kSeed) + "\n");
  EXPECT_EQ(r.out, "account 1 viewing key " + xfvk1 + "\naccount 1 spending key " + xsk1 + "\n") << r.err;

  r = wallet("checkpoint " + d + " --height 1000 --time 1700000000");
  ASSERT_EQ(r.status, 0) << r.err;
  // The first checkpoint left a row in the blocks table, so a second one is refused even though it
  // is for another height.
  r = wallet("checkpoint " + d + " --height 1001 --time 1700000075");
  EXPECT_EQ(r.err, "kvolt-wallet: Error while initializing blocks table: blocks table is not empty\n");

  r = wallet("balance " + d + " --account 1");
  ASSERT_EQ(r.status, 0) << r.err;
  // A checkpoint alone is enough for the balance query to answer; before it, the same command
  // failed with "Must scan blocks first".
  EXPECT_EQ(r.out, "balance 0\nverified 0\n");
  r = wallet("address " + d + " --account 1");
  EXPECT_EQ(r.out, std::string(kAddress1) + "\n");

  // Command-line mistakes show the usage and exit 2.
  for (const std::string& args : {std::string("frobnicate"), "balance " + d, "balance " + d + " --account x",
                                  "memo " + d + " --received 1 --sent 1", "address " + d + " --account 0 --bogus 1",
                                  "keys " + d + " --account 0 --show-spending-key", "keys " + d + " --account 0 --seed 00"}) {
    // The list covers an unknown command, a missing option, a value that is no number, two options
    // that exclude each other, an unknown option, and --show-spending-key and --seed each without
    // the other.
    r = wallet(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_TRUE(contains(r.err, "usage: kvolt-wallet")) << args << ": " << r.err;
  }
}

// The counterpart of the check that init keeps spending keys to itself: with the option, each
// address line is followed by that account's key line, and the exact comparison rules out further
// output.
TEST_F(WalletProgram, SpendingKeysOnlyWhenAskedForAndSeedFromStandardInput) {
  const Outcome r = wallet("init --db " + path("data.db") + " --seed - --accounts 1 --show-spending-keys",
                       std::string(kSeed) + "\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const util::Bytes seed = test::from_hex(kSeed);
  const std::string key = keys::encode_extended_spending_key(keys::kExtendedSpendingKeyHrp,
                                                             keys::account_spending_key(seed, 0));
  EXPECT_EQ(r.out, std::string("account 0 address ") + kAddress0 + "\naccount 0 spending key " + key + "\n");
}

// On a terminal, "--seed -" prompts and the seed typed is not echoed back.
TEST_F(WalletProgram, SeedTypedOnATerminalIsPromptedForWithoutEcho) {
  const std::string db = path("data.db");
  int master = -1;
  // The child gets a new terminal as its standard input, output and error, so its isatty checks
  // succeed, and whatever it writes or the terminal echoes can be read from master.
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl(KVOLT_WALLET_EXE, "kvolt-wallet", "init", "--db", db.c_str(), "--seed", "-", "--accounts", "1", nullptr);
    // Reached only if execl fails. Unlike exit, _exit runs no exit handlers and flushes no buffers
    // copied from the test process.
    _exit(127);
  }
  std::string seen;
  auto read_some = [&] {
    pollfd ready{master, POLLIN, 0};
    // A timeout gives 0 and an error -1; both end the reading loops, so a program that stays
    // silent makes the test fail, not hang.
    if (poll(&ready, 1, 10000) <= 0) return false;  // nothing within 10 s: a prompt that never comes
    char buf[512];
    const ssize_t n = read(master, buf, sizeof buf);  // EIO once the child has gone
    if (n > 0) seen.append(buf, static_cast<std::size_t>(n));
    return n > 0;
  };
  // The seed may be typed only after the prompt is seen: read_secret_line switches echo off first
  // and prompts second, so typing earlier could be echoed. Since seen accumulates, a prompt split
  // over two reads is still found.
  while (!contains(seen, "seed: ") && read_some()) {
  }
  const std::string typed = std::string(kSeed) + "\n";
  ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  // Reads on until the child closes its side, which keeps it from blocking on a full terminal
  // buffer and collects its results for the checks below.
  while (read_some()) {
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  // WEXITSTATUS has a meaning only for a child that exited by itself, hence the WIFEXITED test in
  // front of it.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
  EXPECT_TRUE(contains(seen, std::string("account 0 address ") + kAddress0)) << seen;
  // An echo would come from the terminal, not the program, and would still end up in seen, so this
  // one search covers both.
  EXPECT_FALSE(contains(seen, kSeed)) << seen;
}

// The scan-basic cache from its checkpoint: balances, memos and, with the
// parameter files, a proven payment from account 0 that kvolt-check accepts.
// memos fetches the transactions of notes without memo from a kvolt-chain
// cache and stores their memos; what the cache lacks is named, not an error.
TEST_F(WalletProgram, MemosAreFetchedFromTheCache) {
  const std::string cache = path("cache.db"), d = " --db " + path("data.db");
  const std::string chain = std::string(KVOLT_CHAIN_EXE) + " --cache " + cache + " ";
  ASSERT_EQ(wallet("init" + d + " --seed " + kSeed + " --accounts 2").status, 0);
  // The checkpoint and the chain start at the same height, 1000, so the first block added is 1001
  // and follows on from the checkpoint.
  ASSERT_EQ(wallet("checkpoint" + d + " --height 1000 --time 1700000000").status, 0);
  ASSERT_EQ(kvolt::test::run_program(chain + "init --height 1000").status, 0);
  // Each --tx begins another transaction, so one block holds three payments with a txid each: one
  // with a memo, one without, and one whose transaction is deleted later. The inner quotes are for
  // the shell.
  const auto added = kvolt::test::run_program(chain + "add-block --pay " + kAddress0 + ":5000:'rent for March' --tx --pay " +
                                              kAddress1 + ":7000 --tx --pay " + kAddress1 + ":9000:lost");
  ASSERT_EQ(added.status, 0) << added.err;
  std::vector<std::string> txids;
  // Each pass reads into a new element and drops it again unless the line starts with "tx ". The
  // read that finds the end of the output has added one more, empty element, which the pop_back
  // after the loop removes.
  for (std::istringstream lines(added.out); std::getline(lines, txids.emplace_back());)
    if (!txids.back().starts_with("tx ")) txids.pop_back();
  txids.pop_back();
  ASSERT_EQ(txids.size(), 3u);
  // Skips the five characters of "txid=" and keeps the rest of the line.
  for (std::string& t : txids) t = t.substr(t.find("txid=") + 5);
  ASSERT_EQ(wallet("scan --cache " + cache + d).status, 0);
  // The server lost one of them.
  kvolt::test::raw_sql(cache, "DELETE FROM transactions WHERE lower(hex(txid)) = '" +
                                  util::to_hex_reversed(*util::from_hex(txids[2])) + "'");

  Outcome r = wallet("memos --cache " + cache + d);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "txid " + txids[0] + " memos stored 1\ntxid " + txids[1] + " memos stored 1\ntxid " + txids[2] +
                       " not in the cache\n");
  EXPECT_EQ(wallet("memo" + d + " --received 1").out, "rent for March\n");
  // The second payment had no memo. Its transaction was fetched all the same, so the query prints
  // an empty line where a memo still NULL would be an error.
  EXPECT_EQ(wallet("memo" + d + " --received 2").out, "\n");
  // A second run asks only for notes whose memo is still missing. The note with an empty memo is
  // not among them, so storing an empty memo counts as done.
  EXPECT_EQ(wallet("memos --cache " + cache + d).out, "txid " + txids[2] + " not in the cache\n");
}

// The steps build on each other: scan, read balances and memos, try payments that must fail, then
// make one and check it. The balance after the payment relies on none of the failed attempts
// having stored anything.
TEST_F(WalletProgram, ScansTheBasicCacheAndPaysFromIt) {
  const std::string cache = path("cache.db"), db = path("data.db"), d = " --db " + path("data.db");
  // The test works on a copy, so the shared vector file stays as it is.
  fs::copy_file(test::vector_path("scan-basic.cache.db"), cache);

  ASSERT_EQ(wallet("init" + d + " --seed " + kSeed + " --accounts 2").status, 0);
  // Without a checkpoint the scan expects the chain's first block, 1, but this cache begins at
  // 1001. Only the end of the error output is compared, which leaves room for progress lines
  // before it.
  Outcome r = wallet("scan --cache " + cache + d);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.ends_with("kvolt-wallet: Error while scanning blocks: Expected height of next CompactBlock to be 1, "
                              "but was 1001\n" + kNoCheckpointHint))
      << r.err;
  ASSERT_EQ(wallet("checkpoint" + d + " --height 1000 --time 1700000000 --tree 000000").status, 0);
  r = wallet("scan --cache " + cache + d);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "scanned 30 blocks\n");
  // Not a terminal: a line per tenth of the blocks, the last one complete.
  EXPECT_TRUE(contains(r.err, "[##############################] 30/30 blocks, height 1030\n")) << r.err;
  // A tenth of 30 blocks is 3, so the first line is due at height 1003.
  EXPECT_TRUE(contains(r.err, "] 3/30 blocks, height 1003\n")) << r.err;

  r = wallet("scan --cache " + cache + d);
  // The wallet already stands at height 1030 and the cache holds nothing above it; scanning again
  // is no error.
  EXPECT_EQ(r.out, "scanned 0 blocks\n");

  EXPECT_EQ(wallet("balance" + d + " --account 0").out, "balance 123498789\nverified 123498789\n");
  // The difference of 9999 is in notes that do not yet have the 10 confirmations that "verified"
  // asks for.
  EXPECT_EQ(wallet("balance" + d + " --account 1").out, "balance 352221\nverified 342222\n");
  // Compact blocks carry no memos: a scanned note's memo is NULL, which the
  // query treats as a broken invariant. A memo stored for it is shown, with
  // control characters escaped.
  r = wallet("memo" + d + " --received 1");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kvolt-wallet: memo of note 1 is NULL\n");
  {
    // The connection lives in its own block, so it is closed before the next wallet process opens
    // the same file.
    store::Connection c(db);
    c.execute("UPDATE received_notes SET memo = ? WHERE id_note = 1",
              util::Bytes{'f', 'i', 'r', 's', 't', 0x1b, '[', '2', 'J', '\n', 'o', 'k'});
    // An empty memo is a stored value, unlike the NULL of note 1 above, and therefore prints as an
    // empty line.
    c.execute("UPDATE received_notes SET memo = ? WHERE id_note = 3", notes::Memo::empty().bytes);
  }
  // The escape byte 0x1b comes out as four visible characters, so a memo cannot drive the reader's
  // terminal, while the newline is kept as it is.
  EXPECT_EQ(wallet("memo" + d + " --received 1").out, "first\\x1b[2J\nok\n");
  EXPECT_EQ(wallet("memo" + d + " --received 3").out, "\n");  // no memo

  const std::string spend = std::string(KVOLT_PARAMS_DIR) + "/quorvel-spend.params";
  const std::string output = std::string(KVOLT_PARAMS_DIR) + "/quorvel-output.params";
  // Missing parameter files fail the test outright; they do not skip it.
  ASSERT_TRUE(fs::exists(spend) && fs::exists(output)) << "no parameter files in " << KVOLT_PARAMS_DIR;
  const std::string params = " --spend-params " + spend + " --output-params " + output;

  // Mistakes fail before anything is proven or stored.
  const std::string extsk0 = keys::encode_extended_spending_key(
      keys::kExtendedSpendingKeyHrp, keys::account_spending_key(test::from_hex(kSeed), 0));
  // The key is well formed but belongs to account 0, while the payment is asked of account 1. That
  // mismatch is found only after the parameters are loaded, as the expected text shows.
  r = wallet("send" + d + " --account 1 --extsk " + extsk0 + " --to " + kAddress0 + " --value 1000" + params);
  EXPECT_EQ(r.err, "loading parameters\nkvolt-wallet: Error while sending funds: Incorrect ExtendedSpendingKey for account 1\n");
  r = wallet("send" + d + " --account 0 --extsk nonsense --to " + kAddress1 + " --value 1000" + params);
  // The error opens the output, with no "loading parameters" line before it: a key that cannot be
  // decoded is refused before the slow step.
  EXPECT_TRUE(r.err.starts_with("kvolt-wallet: Invalid ExtendedSpendingKey: ")) << r.err;
  // The amount needed is 123500000 plus the fee of 10000, which gives the 123510000 in the
  // message, against 123498789 at hand.
  r = wallet("send" + d + " --account 0 --seed " + kSeed + " --to " + kAddress1 + " --value 123500000" + params);
  EXPECT_TRUE(contains(r.err, "Error while sending funds: Insufficient balance (have 123498789, need 123510000 "
                              "including fee)\nhint: \"have\" is the verified balance"))
      << r.err;
  // A wrong parameter file: the library's text, and how to remake the files here.
  r = wallet("send" + d + " --account 0 --seed " + kSeed + " --to " + kAddress1 + " --value 1000 --spend-params " +
             output + " --output-params " + output);
  // The output file was passed as both parameters, so the spend file exists but has the wrong
  // content, which is the case the hint about remaking the files is for.
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "kvolt-wallet: Quorvel spend parameter file is not correct, please clean your "
                              "`~/.kvolt-params/` and re-run `fetch-params`.\nhint: this project has no fetch-params: "
                              "the build makes both files in build/params/"))
      << r.err;

  // 5000 and 7000 are the oldest unspent notes: two spends for 11000.
  r = wallet("send" + d + " --account 0 --seed - --to " + kAddress1 + " --value 1000 --memo 'thanks'" + params,
             std::string(kSeed) + "\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(r.out.starts_with("id_tx ")) << r.out;
  // Skips the six characters of "id_tx "; stoll stops at the newline after the number.
  const std::int64_t id_tx = std::stoll(r.out.substr(6));
  EXPECT_TRUE(contains(r.out, "\ntxid ")) << r.out;
  ASSERT_TRUE(contains(r.out, "\nsent note ")) << r.out;
  std::string sent_note = r.out.substr(r.out.find("\nsent note ") + 11);
  sent_note.pop_back();  // its newline
  // Two outputs are proven for one payment: the 1000 sent, and the change of 12000 - 11000 = 1000.
  for (const char* line : {"spend 0 proved in ", "spend 1 proved in ", "output 0 proved in ", "output 1 proved in ",
                           "binding signature made\n"}) {
    EXPECT_TRUE(contains(r.err, line)) << line << " in " << r.err;
  }
  // The seed came in through standard input, and neither it nor the key derived from it may be
  // repeated on either stream.
  EXPECT_FALSE(contains(r.out + r.err, kSeed));
  EXPECT_FALSE(contains(r.out + r.err, "secret-extended-key"));
  EXPECT_EQ(wallet("memo" + d + " --sent " + sent_note).out, "thanks\n");
  // The balance drops by 12000, the full worth of both spent notes (123498789 - 12000 =
  // 123486789). The change is not counted, as no block containing it has been scanned.
  EXPECT_EQ(wallet("balance" + d + " --account 0").out, "balance 123486789\nverified 123486789\n");

  // The stored transaction passes every check, and the recipient's key
  // opens the payment.
  const auto spend_vk = check::load_prepared_verifying_key(spend);
  const auto output_vk = check::load_prepared_verifying_key(output);
  check::CheckInputs in;
  in.spend_vk = &spend_vk;
  in.output_vk = &output_vk;
  // Only the recipient's viewing key is given, so of the two outputs just the payment can be
  // opened; the change belongs to account 0. That is why one opened note is expected below.
  in.viewing_keys = {keys::ExtendedFullViewingKey::from_spending_key(
      keys::account_spending_key(test::from_hex(kSeed), 1))};
  const check::TransactionReport report = check::check_transaction(check::read_stored_transaction(db, id_tx), in);
  // A skipped check counts as a failure here, since it would leave part of the transaction
  // unproven.
  EXPECT_FALSE(report.any_failed() || report.any_skipped()) << check::format_report(report);
  EXPECT_EQ(report.data.shielded_spends.size(), 2u);
  ASSERT_EQ(report.opened.size(), 1u);
  EXPECT_EQ(report.opened[0].value, 1000u);
  // The program prints the txid in display order, which is the reverse of the byte order in the
  // report.
  EXPECT_TRUE(contains(r.out, util::to_hex_reversed(report.txid))) << r.out;
}

// A host's recovery from a reorganisation, through the tools: the scan stops
// at the block that does not connect and says what to do, the wallet rolls
// back to the fork, and a payment proven after the rescan anchors in the new
// branch and passes every check.
TEST_F(WalletProgram, RecoversFromAReorganisationAndPaysOnTheNewBranch) {
  const std::string cache = path("cache.db"), db = path("data.db"), d = " --db " + db;
  // A failing kvolt-chain call is recorded with its arguments, but the helper still returns the
  // output, because ASSERT cannot be used in a lambda that returns a value.
  auto chain = [&](const std::string& args) {
    const Outcome r = kvolt::test::run_program(std::string(KVOLT_CHAIN_EXE) + " --cache " + cache + " " + args);
    EXPECT_EQ(r.status, 0) << args << ": " << r.err;
    return r.out;
  };
  ASSERT_EQ(wallet("init" + d + " --seed " + kSeed + " --accounts 1").status, 0);
  ASSERT_EQ(wallet("checkpoint" + d + " --height 100 --time 1700000000").status, 0);
  chain("init --height 100");
  // This payment of 60000 is in block 101, below the later fork, so it survives the reorganisation
  // and funds the payment at the end.
  chain(std::string("add-block --pay ") + kAddress0 + ":60000");
  chain("add-block --count 11 --decoy-txs 1");  // 102 .. 112
  // The old branch pays 5000 at 113; the new one, ten blocks long, does not.
  const std::string old_block = chain(std::string("add-block --pay ") + kAddress0 + ":5000 --tx --decoys 2");
  chain("add-block --count 9 --decoy-txs 1");  // 114 .. 122
  ASSERT_EQ(wallet("scan --cache " + cache + d).status, 0);
  // At tip 122 the note from block 113 has 122 - 113 + 1 = 10 confirmations, just enough to be
  // verified along with the 60000.
  EXPECT_EQ(wallet("balance" + d + " --account 0").out, "balance 65000\nverified 65000\n");

  const std::size_t at = old_block.find("tx 113 0 txid=");
  ASSERT_NE(at, std::string::npos) << old_block;
  // The prefix searched for is 14 characters long, and the txid after it is 32 bytes written as 64
  // hex digits.
  const std::string payment = old_block.substr(at + 14, 64);
  // Ten blocks back from tip 122 puts the fork at 112, so blocks 113 to 122 are replaced, without
  // the payment named by --drop.
  EXPECT_TRUE(chain("reorg --depth 10 --drop " + payment + " --decoys 1").starts_with("fork 112\n"));
  // The replaced blocks lie at heights the wallet has already scanned. Block 123 is the first
  // above them, and so the one at which the break shows.
  chain("add-block --decoy-txs 1");  // 123, on the new branch

  Outcome r = wallet("scan --cache " + cache + d);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "kvolt-wallet: Error while scanning blocks: block 123 does not connect to the scanned "
                              "chain; rewind to height 112\nhint: the chain was reorganised below block 123: run "
                              "kvolt-wallet rewind --db " + db + " --height 112, replace the blocks of " + cache +
                              " above height 112 with the new branch's, and scan again\n"))
      << r.err;
  // The wallet's history begins with its checkpoint at 100, so there is no state for height 99 to
  // go back to.
  r = wallet("rewind" + d + " --height 99");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "Error while rolling back: cannot roll back to height 99: the lowest height")) << r.err;
  r = wallet("rewind" + d + " --height 112");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "rolled back to height 112\n");
  r = wallet("scan --cache " + cache + d);
  ASSERT_EQ(r.status, 0) << r.err;
  // Blocks 113 to 123 are read, eleven in all. The cache already holds the new branch, so the step
  // of replacing its blocks is not needed here.
  EXPECT_EQ(r.out, "scanned 11 blocks\n");
  // The 5000 existed only on the old branch and is gone after the rescan.
  EXPECT_EQ(wallet("balance" + d + " --account 0").out, "balance 60000\nverified 60000\n");

  const std::string spend = std::string(KVOLT_PARAMS_DIR) + "/quorvel-spend.params";
  const std::string output = std::string(KVOLT_PARAMS_DIR) + "/quorvel-output.params";
  r = wallet("send" + d + " --account 0 --seed " + kSeed + " --to " + kAddress1 + " --value 1000 --spend-params " +
             spend + " --output-params " + output);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::int64_t id_tx = std::stoll(r.out.substr(6));

  // Target 124, anchor 114: the new branch's tree there, as kvolt-chain built it.
  notes::CommitmentTree anchor_tree;
  {
    // The expected tree is read from the cache, where kvolt-chain recorded it, so it does not
    // depend on the wallet's own bookkeeping.
    store::Connection c(cache);
    store::Statement q = c.prepare("SELECT tree FROM kvolt_chain_tips WHERE height = 114");
    store::Rows rows = q.query();
    ASSERT_TRUE(rows.next());
    const util::Bytes bytes = rows.get_blob(0);
    util::ByteReader reader(bytes);
    anchor_tree = notes::CommitmentTree::read(reader);
  }
  const auto spend_vk = check::load_prepared_verifying_key(spend);
  const auto output_vk = check::load_prepared_verifying_key(output);
  check::CheckInputs in;
  in.spend_vk = &spend_vk;
  in.output_vk = &output_vk;
  const check::TransactionReport report = check::check_transaction(check::read_stored_transaction(db, id_tx), in);
  EXPECT_FALSE(report.any_failed() || report.any_skipped()) << check::format_report(report);
  // The remaining note of 60000 covers 1000 and the fee by itself, so one spend is enough.
  ASSERT_EQ(report.data.shielded_spends.size(), 1u);
  // Ties the proof to the new branch: the old one had the dropped payment in block 113, below the
  // anchor, and so another tree at this height.
  EXPECT_EQ(notes::Node::from_fr(report.data.shielded_spends[0].anchor), anchor_tree.root());
}

TEST(ReportingProver, ReportsEachProofInOrderAndPassesFailuresOn) {
  const test::Account alice = test::account(1, 0), bob = test::account(2, 0);
  const auto owned = test::notes_for(alice, {50000});
  auto build = [&](test::CommitmentOnlyProver& inner, std::vector<std::string>& lines) {
    // Cuts each line at " in " to drop the time, which differs from run to run. A line without it
    // is kept whole, because find then returns npos and substr takes everything.
    ReportingProver prover(inner, [&](const std::string& l) { lines.push_back(l.substr(0, l.find(" in "))); });
    transaction::Builder b(1000);
    b.add_spend(alice.xsk, alice.address.diversifier, owned[0].note, owned[0].witness);
    b.add_output(alice.xfvk.fvk.ovk, bob.address, 30000);
    return b.build(transaction::kQuorvelBranchId, prover);
  };

  test::CommitmentOnlyProver inner;
  std::vector<std::string> lines;
  const auto built = build(inner, lines);
  // Fixes the order of calls the numbering relies on: spends, then outputs, then the signature.
  // The second output is the change left from 50000 after 30000 and the fee.
  EXPECT_EQ(lines, (std::vector<std::string>{"spend 0 proved", "output 0 proved", "output 1 proved",
                                             "binding signature made"}));
  EXPECT_EQ(inner.output_values.size(), 2u);  // every call reached the real prover
  EXPECT_TRUE(built.transaction.data().binding_sig.has_value());

  test::CommitmentOnlyProver failing;
  failing.fail_spends = true;
  lines.clear();
  // The inner prover's error has to come through the wrapper with its type intact.
  EXPECT_THROW(build(failing, lines), WalletError);
  // The failure line is the only one: the build stops at the first spend, so no output or
  // signature is attempted.
  EXPECT_EQ(lines, std::vector<std::string>{"spend 0 failed"});
}

TEST(ScanProgress, CountsOnlyExistingFilesAndThrottlesLinesOffTerminal) {
  const fs::path missing = fs::temp_directory_path() / "kvolt-wallet-no-such.db";
  // A missing file gives no total, and asking must not create one, which the next line checks.
  EXPECT_FALSE(blocks_to_scan(missing.string(), missing.string()).has_value());
  EXPECT_FALSE(fs::exists(missing));

  std::ostringstream out;
  ScanProgressBar bar(out, 25, false);
  for (int h = 1; h <= 25; ++h) bar.block_done(h);
  bar.finish();
  const std::string text = out.str();
  // With 25 blocks a line is due at 3, 5, 8, 10, 13, 15, 18, 20, 23 and 25. The last block meets
  // both conditions, a new tenth and the full total, yet is written once, and finish adds nothing
  // off a terminal.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10);
  EXPECT_TRUE(text.ends_with("[##############################] 25/25 blocks, height 25\n")) << text;
}

}  // namespace
}  // namespace kvolt::wallet_cli
